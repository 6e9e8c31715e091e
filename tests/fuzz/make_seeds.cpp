// Writes the seed corpus of every fuzz target: fuzz_seeds <corpus folder>. The seeds come from the
// tests' snapshot builder and synthetic Jet Set Willy engine games, the shipped game (Crystal
// Caverns, from the build's data folder), the build's thumbnails and the free OpenSE BASIC ROM.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/map_encoding.h"
#include "learn/room_learner.h"
#include "machine/snapshot.h"
#include "machine/snapshot_write.h"
#include "machine/tape.h"
#include "modules/jsw_games_test.h"
#include "support/png_bytes.h"
#include "support/snapshot_builder.h"

namespace fs = std::filesystem;

namespace {

fs::path corpus;

void Seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::path path = corpus / target / name;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Seed(const std::string& target, const std::string& name, const std::string& text) {
  Seed(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The jsw target's input: class, memory from 8000 on, then RAM banks 1, 3, 4 and 6.
std::vector<uint8_t> JswInput(uint8_t kind, SnapshotBuilder& b) {
  std::vector<uint8_t> input{kind};
  for (uint32_t a = 0x8000; a < 0x10000; ++a) input.push_back(b.At(static_cast<uint16_t>(a)));
  if (kind != 0) {
    for (size_t bank : {1, 3, 4, 6}) input.insert(input.end(), b.pages[bank].begin(), b.pages[bank].end());
  }
  return input;
}

// The z80 target's input: registers, state, options, budget, port and hook bytes, then memory
// from pc on.
std::vector<uint8_t> Z80Input(uint16_t pc, uint16_t sp, uint8_t state, uint8_t options, uint16_t budget,
                              const std::vector<uint8_t>& memory) {
  std::vector<uint8_t> in;
  auto word = [&](uint16_t w) {
    in.push_back(static_cast<uint8_t>(w));
    in.push_back(static_cast<uint8_t>(w >> 8));
  };
  for (uint16_t r : {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666}) word(r);
  word(sp);
  word(pc);
  word(0);             // memptr
  in.push_back(0x3F);  // i
  in.push_back(0);     // r
  in.push_back(state);
  in.push_back(options);
  word(budget);
  in.push_back(0xFF);  // port
  in.push_back(0x00);  // hook: run a NOP in place of the trap
  in.insert(in.end(), memory.begin(), memory.end());
  return in;
}

// The SNA snapshot converted by snapconv (Debian's fuse-emulator-utils) into `extension`;
// nothing when snapconv is missing or fails.
std::vector<uint8_t> Converted(const std::vector<uint8_t>& sna, const std::string& extension) {
  const std::string snapconv = MOSAICA_SNAPCONV;
  if (snapconv.empty()) return {};
  const fs::path in = fs::temp_directory_path() / ("mosaica-seed-" + std::to_string(::getpid()) + ".sna");
  fs::path out = in;
  out.replace_extension(extension);
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(sna.data()), static_cast<std::streamsize>(sna.size()));
  const std::string command = "'" + snapconv + "' '" + in.string() + "' '" + out.string() + "' >/dev/null 2>&1";
  std::vector<uint8_t> bytes;
  if (std::system(command.c_str()) == 0) bytes = ReadAll(out);
  std::error_code ignored;
  fs::remove(in, ignored);
  fs::remove(out, ignored);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  corpus = argv[1];
  const fs::path data = fs::path(MOSAICA_BINARY_DIR) / "data";
  const std::vector<uint8_t> cc = ReadAll(data / "games" / "Crystal Caverns.sna");

  // Snapshots.
  SnapshotBuilder plain;
  plain.Place(0x8000, {0xFB, 0x76, 0x18, 0xFD});  // EI; HALT; JR -3
  Seed("sna", "plain48.sna", plain.Build48K());
  Seed("sna", "plain128.sna", plain.Build128K(false));
  SnapshotBuilder paged = plain;
  paged.port_7ffd = 0x15;
  Seed("sna", "paged128_large.sna", paged.Build128K(true));
  if (!cc.empty()) Seed("sna", "crystal_caverns.sna", cc);

  // Tapes: the shipped game's own (byte 0 picks TAP), and its description bytes (bit 2).
  const std::vector<uint8_t> tap = ReadAll(fs::path(MOSAICA_BINARY_DIR) / "games/crystal-caverns/Crystal Caverns.tap");
  if (!tap.empty()) {
    std::vector<uint8_t> file = tap;
    file.insert(file.begin(), uint8_t{0});
    Seed("tape", "crystal_caverns.tap", file);
    std::vector<uint8_t> description = TapeToBytes(DecodeTape(tap, "seed.tap"));
    description.insert(description.begin(), uint8_t{4});
    Seed("tape", "crystal_caverns.description", description);
  }

  // .z80 and .szx files of both machines, made by snapconv from the SNA seeds: byte 0 says .szx
  // (bit 0), 128K (bit 1) and through the catalogue too (bit 2).
  struct Conversion {
    const char* name;
    std::vector<uint8_t> sna;
    bool is_128k;
  } conversions[] = {{"plain48", plain.Build48K(), false},
                     {"plain128", plain.Build128K(false), true},
                     {"paged128", paged.Build128K(true), true},
                     {"crystal_caverns", cc, false}};
  for (const Conversion& c : conversions) {
    if (c.sna.empty()) continue;
    for (bool szx : {false, true}) {
      std::vector<uint8_t> file = Converted(c.sna, szx ? ".szx" : ".z80");
      if (file.empty()) continue;
      file.insert(file.begin(), static_cast<uint8_t>((szx ? 1 : 0) | (c.is_128k ? 2 : 0)));
      Seed("z80_szx", std::string(c.name) + (szx ? ".szx" : ".z80"), file);
      file[0] |= 4;
      Seed("z80_szx", std::string(c.name) + "_catalogue" + (szx ? ".szx" : ".z80"), file);
    }
  }
  // The hostile files the tests keep, each through the catalogue too.
  for (const fs::path& hostile : fs::directory_iterator(fs::path(MOSAICA_SOURCE_DIR) / "tests/machine/fixtures/hostile")) {
    std::vector<uint8_t> file = ReadAll(hostile);
    file.insert(file.begin(), static_cast<uint8_t>((hostile.extension() == ".szx" ? 1 : 0) | 4));
    Seed("z80_szx", hostile.filename().string(), file);
  }

  // Learned folders: the learner's file's length (a word), the file, then one room's start state
  // as the learning game writes it.
  {
    std::vector<uint8_t> image;
    Z80Cpu cpu{};
    uint8_t paging = 0;
    LoadSnapshotImage(SnapshotMachine::k48K, std::vector<uint8_t>(0x4000, 0), plain.Build48K(), "room.sna", image, cpu,
                      paging);
    const std::vector<uint8_t> state = EncodeSzxSnapshot(SnapshotMachine::k48K, image, cpu, 0);
    const std::vector<uint8_t> learner = RoomLearner().Save();
    std::vector<uint8_t> input{static_cast<uint8_t>(learner.size()), static_cast<uint8_t>(learner.size() >> 8)};
    input.insert(input.end(), learner.begin(), learner.end());
    input.insert(input.end(), state.begin(), state.end());
    Seed("learned", "fresh_learner_one_room", input);
  }

  // Layout files.
  Seed("layout", "two_rooms", "05 07\n");
  Seed("layout", "gap", "05    07\r\n-5\n\n\n0A 0b\n");
  Seed("layout", "grid", "00 01 02 03\n10 11 12 13\n   21    23\n30 31 32 33");
  for (const fs::path& file : {data / "layouts"}) {
    if (!fs::is_directory(file)) continue;
    for (const auto& entry : fs::directory_iterator(file)) {
      if (entry.is_regular_file()) Seed("layout", entry.path().filename().string(), ReadAll(entry.path()));
    }
  }

  // Room maps: a 4 x 4 grid joined both ways, a ring of one-way exits, the engine games' maps.
  map_t grid;
  for (int32_t n = 0; n < 16; ++n) {
    room_t room{n, "", {}};
    if (n % 4 > 0) room.exits[0] = n - 1;
    if (n % 4 < 3) room.exits[1] = n + 1;
    if (n >= 4) room.exits[2] = n - 4;
    if (n < 12) room.exits[3] = n + 4;
    grid.push_back(room);
  }
  Seed("auto_layout", "grid", fuzz::EncodeMap(grid));
  map_t ring;
  for (int32_t n = 0; n < 9; ++n) ring.push_back({n * 3, "", {{static_cast<uint8_t>(n % 4), ((n + 1) % 9) * 3}}});
  Seed("auto_layout", "ring", fuzz::EncodeMap(ring));

  // Engine games, and the maps their readers give.
  using jsw_test::Engine;
  const std::vector<jsw_test::EngineRoom> rooms = {{1, "The Hall", {1, 2, 1, 3}},
                                                   {2, "East", {1, 2, 2, 2}},
                                                   {3, "Cellar", {3, 4, 1, 3}},
                                                   {4, "Vault", {3, 4, 4, 4}}};
  struct EngineSeed {
    Engine engine;
    uint8_t kind;
    const char* name;
  } engines[] = {{Engine::k48, 0, "jsw48"}, {Engine::k64, 1, "jsw64"}, {Engine::k128, 2, "jsw128"}};
  for (const EngineSeed& e : engines) {
    SnapshotBuilder b = jsw_test::EngineGame(e.engine, rooms, 1);
    Seed("jsw", e.name, JswInput(e.kind, b));
    SnapshotBuilder scanned = jsw_test::ScannedEngine(e.engine, 200, false);  // a start room the map lacks
    Seed("jsw", std::string(e.name) + "_bad_start", JswInput(e.kind, scanned));
  }
  {
    SnapshotBuilder b = jsw_test::EngineGame(Engine::k48, rooms, 1);
    std::vector<uint8_t> memory(0x10000);
    for (uint32_t a = 0x4000; a < 0x10000; ++a) memory[a] = b.At(static_cast<uint16_t>(a));
    Seed("auto_layout", "engine48", fuzz::EncodeMap(read_jsw_map(memory, 0x87EB, 0xF6, 0xE9)));
  }

  // Modules: each with its hooks' opcodes forced and an idle loop at 8000, started; Crystal
  // Caverns also with its own RAM.
  for (uint8_t index = 0; index < 23; ++index) {
    std::vector<uint8_t> input{index, 0x07};
    input.resize(2 + 0x4004, 0);
    const uint8_t loop[] = {0xFB, 0x76, 0x18, 0xFD};
    std::copy(std::begin(loop), std::end(loop), input.begin() + 2 + 0x4000);
    Seed("modules", "module" + std::to_string(index), input);
  }
  if (cc.size() == kSna48Size) {
    std::vector<uint8_t> input{3, 0x06};  // Crystal Caverns is row 3 of the target's table
    input.insert(input.end(), cc.begin() + kSnaHeaderSize, cc.end());
    Seed("modules", "crystal_caverns", input);
  }

  // The room learner's file: two screens of different colours, each shown a while.
  {
    RoomLearner learner;
    std::vector<uint8_t> memory(0x10000, 0);
    for (int i = 0; i < 0x1800; ++i) memory[0x4000 + i] = static_cast<uint8_t>(i * 7);
    const std::array<uint8_t, 8> keys = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDF, 0xFF, 0xFF};
    uint32_t frame = 0;
    for (uint8_t paper : {0x08, 0x10, 0x08}) {
      std::fill(memory.begin() + 0x5800, memory.begin() + 0x5B00, paper);
      memory[0x9000] = paper;  // the room variable
      for (int i = 0; i < 30; ++i) learner.Observe(memory, keys, 0, frame++);
      Seed("learner", "rooms" + std::to_string(learner.RoomCount()), learner.Save());
    }
  }

  // The processor: a busy loop, block moves, the OpenSE BASIC ROM booting, Crystal Caverns.
  Seed("z80", "loop", Z80Input(0x8000, 0xFF00, 0x05, 0x40, 17500, {0x21, 0x00, 0x40, 0x34, 0x18, 0xFD}));
  Seed("z80", "ldir",
       Z80Input(0x8000, 0xFF00, 0x0E, 0x00, 4000, {0x21, 0x00, 0x00, 0x11, 0x00, 0x40, 0x01, 0x00, 0x1B, 0xED, 0xB0,
                                                   0xDD, 0xCB, 0x05, 0xC6, 0xFD, 0x36, 0x02, 0x99, 0xED, 0x5F, 0x76}));
  std::vector<uint8_t> image(0x10000, 0);
  const std::vector<uint8_t> rom = ReadAll(MOSAICA_FREE_ROM);
  std::copy(rom.begin(), rom.begin() + std::min<size_t>(rom.size(), 0x4000), image.begin());
  Seed("z80", "opense_boot", Z80Input(0x0000, 0x0000, 0x00, 0x80, 16000, image));
  if (cc.size() == kSna48Size) {
    std::copy(cc.begin() + kSnaHeaderSize, cc.end(), image.begin() + 0x4000);
    Z80Cpu cpu{};
    std::vector<uint8_t> loaded;
    Load48KSnapshot(rom, cc, "cc", loaded, cpu);
    std::vector<uint8_t> from_pc(0x10000);
    for (size_t k = 0; k < from_pc.size(); ++k) from_pc[k] = loaded[static_cast<uint16_t>(cpu.pc + k)];
    Seed("z80", "crystal_caverns", Z80Input(cpu.pc, cpu.sp, 0x0D, 0x40, 17500, from_pc));
  }

  // Thumbnails: small pictures of each colour type, one with an empty first IDAT, the build's own.
  Seed("png", "grey_empty_idat.png", png_bytes::Make({1, 1, 0, 0x80, true}));
  Seed("png", "rgb.png", png_bytes::Make({7, 5, 2, 0x40}));
  Seed("png", "rgba.png", png_bytes::Make({4, 9, 6, 0xC0}));
  if (fs::is_directory(data / "thumbnails")) {
    for (const auto& entry : fs::directory_iterator(data / "thumbnails")) {
      if (entry.is_regular_file() && entry.path().extension() == ".png") {
        Seed("png", entry.path().filename().string(), ReadAll(entry.path()));
      }
    }
  }
  return 0;
}
