// Tapes for tests, by hand (TAP) and through libspectrum (TZX); snap2tzx for a loader no one here wrote.
#include "support/tape_builder.h"

#include <gtest/gtest.h>
#include <libspectrum.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace tape_builder {

Block Header(uint8_t type, const std::string& name, size_t length, uint16_t first, uint16_t second) {
  Block block{0x00, {type}};
  for (size_t i = 0; i < 10; ++i) block.bytes.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : ' ');
  for (uint32_t word : {static_cast<uint32_t>(length), uint32_t{first}, uint32_t{second}}) {
    block.bytes.push_back(static_cast<uint8_t>(word));
    block.bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return block;
}

std::vector<Block> BasicLoader(uint16_t clear, uint16_t entry) {
  std::vector<uint8_t> line;
  auto text = [&](const std::string& t) { line.insert(line.end(), t.begin(), t.end()); };
  auto number = [&](uint32_t value) {
    line.push_back(0xB0);  // VAL
    text("\"");
    text(std::to_string(value));
    text("\"");
  };
  line.push_back(0xFD);  // CLEAR
  number(clear);
  text(":");
  line.push_back(0xEF);  // LOAD
  text("\"\"");
  line.push_back(0xAF);  // CODE
  text(":");
  line.push_back(0xF9);  // RANDOMIZE
  line.push_back(0xC0);  // USR
  number(entry);
  return BasicProgram(line);
}

std::vector<Block> BasicProgram(std::vector<uint8_t> line) {
  line.push_back(0x0D);
  std::vector<uint8_t> program{0x00, 10, static_cast<uint8_t>(line.size()), static_cast<uint8_t>(line.size() >> 8)};
  program.insert(program.end(), line.begin(), line.end());
  return {Header(0, "loader", program.size(), 10, static_cast<uint16_t>(program.size())), Block{0xFF, program}};
}

std::vector<Block> CodeBlocks(uint16_t address, const std::vector<uint8_t>& code) {
  return {Header(3, "code", code.size(), address, 32768), Block{0xFF, code}};
}

namespace {

std::vector<uint8_t> Framed(const Block& block) {
  std::vector<uint8_t> data{block.flag};
  uint8_t checksum = block.flag;
  for (uint8_t b : block.bytes) {
    data.push_back(b);
    checksum ^= b;
  }
  data.push_back(checksum);
  return data;
}

libspectrum_byte* LibraryCopy(const std::vector<uint8_t>& bytes) {
  auto* copy = static_cast<libspectrum_byte*>(libspectrum_malloc(bytes.size()));
  std::memcpy(copy, bytes.data(), bytes.size());
  return copy;
}

}  // namespace

std::vector<uint8_t> Tap(const std::vector<Block>& blocks) {
  std::vector<uint8_t> tap;
  for (const Block& block : blocks) {
    const std::vector<uint8_t> data = Framed(block);
    tap.push_back(static_cast<uint8_t>(data.size()));
    tap.push_back(static_cast<uint8_t>(data.size() >> 8));
    tap.insert(tap.end(), data.begin(), data.end());
  }
  return tap;
}

std::vector<TzxBlock> Standard(const std::vector<Block>& blocks) {
  std::vector<TzxBlock> out;
  for (const Block& block : blocks) out.push_back({TzxBlock::kStandard, block});
  return out;
}

std::vector<TzxBlock> AsTurbo(const std::vector<Block>& blocks) {
  std::vector<TzxBlock> out;
  for (const Block& block : blocks) {
    TzxBlock turbo{TzxBlock::kTurbo, block};
    turbo.pilot_pulses = block.flag == 0 ? 8063 : 3223;  // the ROM's, longer before a header
    out.push_back(turbo);
  }
  return out;
}

std::vector<Block> TapBlocks(const std::vector<uint8_t>& tap) {
  std::vector<Block> blocks;
  for (size_t at = 0; at + 2 <= tap.size();) {
    const size_t length = tap[at] | (tap[at + 1] << 8);
    at += 2;
    if (length < 2 || at + length > tap.size()) break;
    // Flag, bytes, checksum: the checksum is made again when the block is written.
    blocks.push_back({tap[at], std::vector<uint8_t>(tap.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                                    tap.begin() + static_cast<std::ptrdiff_t>(at + length - 1))});
    at += length;
  }
  return blocks;
}

std::vector<uint8_t> Tzx(const std::vector<TzxBlock>& blocks) {
  libspectrum_init();
  libspectrum_tape* tape = libspectrum_tape_alloc();
  for (const TzxBlock& b : blocks) {
    libspectrum_tape_block* block = nullptr;
    const std::vector<uint8_t> data = Framed(b.block);
    switch (b.kind) {
      case TzxBlock::kStandard:
        block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_ROM);
        libspectrum_tape_block_set_data_length(block, data.size());
        libspectrum_tape_block_set_data(block, LibraryCopy(data));
        libspectrum_tape_block_set_pause(block, b.pause_ms);
        break;
      case TzxBlock::kTurbo:
        block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_TURBO);
        libspectrum_tape_block_set_pilot_length(block, b.pilot);
        libspectrum_tape_block_set_sync1_length(block, b.sync1);
        libspectrum_tape_block_set_sync2_length(block, b.sync2);
        libspectrum_tape_block_set_bit0_length(block, b.bit0);
        libspectrum_tape_block_set_bit1_length(block, b.bit1);
        libspectrum_tape_block_set_pilot_pulses(block, b.pilot_pulses);
        libspectrum_tape_block_set_bits_in_last_byte(block, 8);
        libspectrum_tape_block_set_data_length(block, data.size());
        libspectrum_tape_block_set_data(block, LibraryCopy(data));
        libspectrum_tape_block_set_pause(block, b.pause_ms);
        break;
      case TzxBlock::kTone:
        block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PURE_TONE);
        libspectrum_tape_block_set_pulse_length(block, b.pilot);
        libspectrum_tape_block_set_count(block, b.pilot_pulses);
        break;
      case TzxBlock::kStop:
        block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PAUSE);
        libspectrum_tape_block_set_pause(block, 0);
        break;
      case TzxBlock::kHardware128: {
        block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_HARDWARE);
        // Computers (type 0): 128K (id 3) runs; 48K (id 1) does not (value 3).
        int* types = static_cast<int*>(libspectrum_malloc(2 * sizeof(int)));
        int* ids = static_cast<int*>(libspectrum_malloc(2 * sizeof(int)));
        int* values = static_cast<int*>(libspectrum_malloc(2 * sizeof(int)));
        types[0] = types[1] = 0;
        ids[0] = 3;
        values[0] = 0;
        ids[1] = 1;
        values[1] = 3;
        libspectrum_tape_block_set_count(block, 2);
        libspectrum_tape_block_set_types(block, types);
        libspectrum_tape_block_set_ids(block, ids);
        libspectrum_tape_block_set_values(block, values);
        break;
      }
    }
    libspectrum_tape_append_block(tape, block);
  }
  libspectrum_byte* buffer = nullptr;
  size_t length = 0;
  EXPECT_EQ(libspectrum_tape_write(&buffer, &length, tape, LIBSPECTRUM_ID_TAPE_TZX), LIBSPECTRUM_ERROR_NONE);
  std::vector<uint8_t> out(buffer, buffer + length);
  libspectrum_free(buffer);
  libspectrum_tape_free(tape);
  return out;
}

std::vector<uint8_t> MarkerProgram() {
  return {
      0x21, 0x00, 0x40,  // LD HL,4000h
      0x01, 0x00, 0x01,  // LD BC,0100h
      0x36, 0xAA,        // mark: LD (HL),0AAh
      0x23,              // INC HL
      0x0B,              // DEC BC
      0x78,              // LD A,B
      0xB1,              // OR C
      0x20, 0xF8,        // JR NZ,mark
      0xFB,              // EI
      0x76,              // idle: HALT
      0x18, 0xFD,        // JR idle
  };
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> ShippedGameSnapshot() { return ReadBytes(MOSAICA_BINARY_DIR "/data/games/Crystal Caverns.sna"); }

std::vector<uint8_t> ShippedGameTape() {
  return ReadBytes(MOSAICA_BINARY_DIR "/games/crystal-caverns/Crystal Caverns.tap");
}

std::vector<uint8_t> SinclairRom(const std::string& name) {
  return ReadBytes((fs::path(MOSAICA_SPECTRUM_ROMS) / name).string());
}

bool Snap2TzxAvailable() { return std::string(MOSAICA_SNAP2TZX).size() > 0 && fs::exists(MOSAICA_SNAP2TZX); }

std::vector<uint8_t> Snap2Tzx(const std::vector<uint8_t>& sna) {
  const fs::path folder = fs::temp_directory_path() / ("mosaica-snap2tzx-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path in = folder / "game.sna", out = folder / "game.tzx";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(sna.data()), static_cast<std::streamsize>(sna.size()));
  const std::string command =
      std::string("'") + MOSAICA_SNAP2TZX + "' -o '" + out.string() + "' '" + in.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  fs::remove_all(folder);
  return bytes;
}

}  // namespace tape_builder
