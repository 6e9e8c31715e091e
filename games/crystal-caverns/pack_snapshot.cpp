// Packs the assembled Crystal Caverns into a 48K SNA snapshot and writes the C++ header of its
// key addresses, both from pasmo's binary and symbol table, and, when asked, the game as a tape:
//
//   crystal_caverns_pack <game.bin> <game.sym> <snapshot.sna> <symbols.h> [<tape.tap>]
//
// The snapshot starts the game at `entry` with interrupts enabled in mode 2 and the title screen
// already in the display file (drawn here from the game's own title script and font, the way
// the game draws it), so any picture taken of the snapshot shows the title. The tape is what the
// game would have been sold as: a BASIC loader, the title as the loading screen and the code,
// all at the ROM's speed.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/screen.h"

namespace {

constexpr size_t kSnaHeaderSize = 27;
constexpr size_t kRamStart = 0x4000;
constexpr size_t kRamSize = 0xC000;
constexpr uint8_t kHookOpcode = 0x64;  // what a host writes over a hooked instruction

using Symbols = std::map<std::string, uint32_t>;
using Memory = std::array<uint8_t, 0x10000>;

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // Written beside the target and renamed, so a reader never sees half a file.
  std::filesystem::path temporary = path;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  std::filesystem::rename(temporary, path);
}

// pasmo's symbol table: one "name EQU 0ABCDH" line per symbol. Local labels are listed under
// numbers and are left out.
Symbols ReadSymbols(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Symbols symbols;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, equ, value;
    if (!(fields >> name >> equ >> value) || equ != "EQU" || value.empty() || value.back() != 'H') continue;
    if (name[0] >= '0' && name[0] <= '9') continue;
    symbols[name] = static_cast<uint32_t>(std::stoul(value.substr(0, value.size() - 1), nullptr, 16));
  }
  return symbols;
}

uint32_t Symbol(const Symbols& symbols, const std::string& name) {
  auto found = symbols.find(name);
  if (found == symbols.end()) throw std::runtime_error("the game defines no symbol " + name);
  return found->second;
}

// The title screen as the game's run_script draws it, for the commands the title uses.
class ScreenPainter {
 public:
  ScreenPainter(Memory& memory, uint16_t font) : memory_(memory), font_(font) {}

  void RunScript(uint16_t script) {
    uint16_t at = script;
    for (;;) {
      const uint8_t command = memory_[at++];
      switch (command) {
        case 1:    // text: row, column, attribute, text, 0
        case 4: {  // text at a pixel row: pixel row, column, attribute, text, 0
          int y = command == 1 ? memory_[at] * 8 : memory_[at], column = memory_[at + 1];
          uint8_t attribute = memory_[at + 2];
          at += 3;
          std::string text = Text(at);
          if (column == kCentre) column = (32 - static_cast<int>(text.size())) / 2;
          for (char c : text) CharacterAt(static_cast<uint8_t>(c), y, column++, attribute);
          break;
        }
        case 2: {  // big text: row, column, four attributes, text, 0
          int row = memory_[at], column = memory_[at + 1];
          uint8_t attributes[4] = {memory_[at + 2], memory_[at + 3], memory_[at + 4], memory_[at + 5]};
          at += 6;
          std::string text = Text(at);
          if (column == kCentre) column = (32 - 4 * static_cast<int>(text.size())) / 2;
          for (char c : text) {
            BigCharacter(static_cast<uint8_t>(c), row, column, attributes);
            column += 4;
          }
          break;
        }
        case 3: {  // fill: row, character, attribute of even columns, of odd columns
          int row = memory_[at];
          uint8_t character = memory_[at + 1], even = memory_[at + 2], odd = memory_[at + 3];
          at += 4;
          for (int column = 0; column < 32; ++column) Character(character, row, column, column % 2 ? odd : even);
          break;
        }
        default:
          return;
      }
    }
  }

 private:
  static constexpr int kCentre = 0xFF;

  std::string Text(uint16_t& at) {
    std::string text;
    while (memory_[at] != 0) text += static_cast<char>(memory_[at++]);
    ++at;
    return text;
  }

  static size_t PixelRow(int y) { return BitmapAddress(0, y); }
  size_t Glyph(uint8_t character) const { return font_ + (character - 32) * 8; }
  uint8_t& Attribute(int row, int column) { return memory_[CellAttributeAddress(column, row)]; }

  void Character(uint8_t character, int row, int column, uint8_t attribute) {
    CharacterAt(character, row * 8, column, attribute);
  }
  // Top line at pixel row y; the colour goes into both cell rows it may cover.
  void CharacterAt(uint8_t character, int y, int column, uint8_t attribute) {
    for (int line = 0; line < 8; ++line) memory_[PixelRow(y + line) + column] = memory_[Glyph(character) + line];
    Attribute(y / 8, column) = attribute;
    Attribute((y + 7) / 8, column) = attribute;
  }

  void BigCharacter(uint8_t character, int row, int column, const uint8_t attributes[4]) {
    for (int line = 0; line < 8; ++line) {
      uint8_t bits = memory_[Glyph(character) + line];
      for (int byte = 0; byte < 4; ++byte) {
        // Each glyph pixel is a 3 x 3 tile with a one-pixel gap to the right and below.
        uint8_t value = ((bits & 0x80) ? 0xE0 : 0) | ((bits & 0x40) ? 0x0E : 0);
        bits = static_cast<uint8_t>(bits << 2);
        for (int k = 0; k < 4; ++k) memory_[PixelRow(row * 8 + line * 4 + k) + column + byte] = k < 3 ? value : 0;
      }
    }
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 4; ++c) Attribute(row + k, column + c) = attributes[k];
  }

  Memory& memory_;
  uint16_t font_;
};

// The 48K SNA: registers, then RAM from 0x4000. The program counter goes on the stack, where
// a loader pops it from.
std::vector<uint8_t> BuildSnapshot(Memory& memory, const Symbols& symbols) {
  uint32_t entry = Symbol(symbols, "entry");
  uint32_t stack = Symbol(symbols, "STACK_TOP") - 2;
  uint32_t vectors = Symbol(symbols, "im2_table");
  if ((vectors & 0xFF) != 0) throw std::runtime_error("im2_table must start on a 256-byte boundary");
  memory[stack] = static_cast<uint8_t>(entry);
  memory[stack + 1] = static_cast<uint8_t>(entry >> 8);

  std::vector<uint8_t> sna(kSnaHeaderSize + kRamSize, 0);
  sna[0] = static_cast<uint8_t>(vectors >> 8);  // I
  sna[19] = 0x04;                               // IFF2: interrupts enabled
  sna[23] = static_cast<uint8_t>(stack);        // SP
  sna[24] = static_cast<uint8_t>(stack >> 8);
  sna[25] = 2;  // interrupt mode
  sna[26] = 0;  // border
  std::copy(memory.begin() + kRamStart, memory.end(), sna.begin() + kSnaHeaderSize);
  return sna;
}

// What the header exports: the game's symbol, the C++ name, and what it is.
enum class Kind { kHook, kAddress, kValue };
struct Export {
  const char* symbol;
  const char* name;
  Kind kind;
  const char* comment;
};

constexpr Export kExports[] = {
    {"hook_play_start", "kPlayStart", Kind::kHook, "SPACE pressed on the title; a new game starts in start_room"},
    {"hook_room_change", "kRoomChange", Kind::kHook,
     "every room entry (play start, exits): reads next_room, then draws that room"},
    {"hook_draw_done", "kDrawDone", Kind::kHook, "the room entered is completely on the screen"},
    {"hook_game_over", "kGameOver", Kind::kHook, "the game has ended, lost or won (play_state says which)"},
    {"hook_crystal_sync", "kCrystalSync", Kind::kHook,
     "once a frame, just before the screen is brought in line with crystal_table"},
    {"cur_room", "kCurrentRoom", Kind::kAddress, "byte: the room being played"},
    {"next_room", "kNextRoom", Kind::kAddress, "byte: the room room_change enters"},
    {"start_room", "kStartRoomAddress", Kind::kAddress, "byte: the room a new game starts in"},
    {"lives", "kLives", Kind::kAddress, "byte: lives left"},
    {"play_state", "kPlayState", Kind::kAddress, "byte: 0 playing, 1 lost, 2 won"},
    {"crystal_table", "kCrystalTable", Kind::kAddress, "one byte per room number: 1 once its crystal is taken"},
    {"input_enabled", "kInputEnabled", Kind::kAddress, "byte flag: 0 makes the game ignore keys and joystick"},
    {"sound_enabled", "kSoundEnabled", Kind::kAddress, "byte flag: 0 silences the beeper"},
    {"player_enabled", "kPlayerEnabled", Kind::kAddress,
     "byte flag: 0 removes the player (not drawn, never hurt, collects nothing)"},
    {"lives_loss", "kLivesLoss", Kind::kAddress, "byte: lives lost per touch; 0 gives infinite lives"},
    {"enemies_harmful", "kEnemiesHarmful", Kind::kAddress, "byte flag: 0 makes enemies harmless"},
    {"enemy_state", "kEnemyState", Kind::kAddress,
     "the room's enemies, kEnemyStateSize bytes: room, count, then 16 bytes each from x, y; kept on entry when "
     "its room byte already names the room"},
    {"player", "kPlayer", Kind::kAddress, "the player's sprite record: x at +0, y at +1 (room-local pixels)"},
    {"font", "kFont", Kind::kAddress, "the 8x8 font: character c is 8 bytes at kFont + (c - 32) * 8, top row first"},
    {"CRYSTAL_TABLE_SIZE", "kCrystalTableSize", Kind::kValue, "bytes in crystal_table"},
    {"ENEMY_STATE_SIZE", "kEnemyStateSize", Kind::kValue, "bytes in enemy_state"},
    {"START_ROOM", "kStartRoom", Kind::kValue, "the room play starts in"},
    {"CRYSTAL_TOTAL", "kCrystalTotal", Kind::kValue, "crystals to collect"},
    {"MAP_COLUMNS", "kMapColumns", Kind::kValue, "rooms per map row; room = row * kMapColumns + column"},
    {"MAP_ROWS", "kMapRows", Kind::kValue, "map rows"},
    {"ROOM_WIDTH_PX", "kRoomWidth", Kind::kValue, "pixels of a room's picture"},
    {"ROOM_HEIGHT_PX", "kRoomHeight", Kind::kValue, "pixels of a room's picture"},
    {"ROOM_SOURCE_X", "kRoomSourceX", Kind::kValue, "where a room's picture starts on the screen"},
    {"WIDE_ROOM", "kWideRoom", Kind::kValue, "the one room that is wider, drawn from screen x 0"},
    {"WIDE_ROOM_WIDTH_PX", "kWideRoomWidth", Kind::kValue, "its width in pixels"},
    {"PANEL_Y", "kPanelY", Kind::kValue, "first screen row of the status panel (full width)"},
    {"PANEL_HEIGHT", "kPanelHeight", Kind::kValue, "pixel rows of the status panel"},
};

// One block of a TAP file: its length, the flag byte, the bytes and their XOR checksum.
void AppendTapBlock(std::vector<uint8_t>& tap, uint8_t flag, const std::vector<uint8_t>& bytes) {
  const size_t length = bytes.size() + 2;
  tap.push_back(static_cast<uint8_t>(length));
  tap.push_back(static_cast<uint8_t>(length >> 8));
  uint8_t checksum = flag;
  tap.push_back(flag);
  for (uint8_t b : bytes) {
    tap.push_back(b);
    checksum ^= b;
  }
  tap.push_back(checksum);
}

// A ROM header: type (0 program, 3 bytes), ten-character name, length and its two parameters.
std::vector<uint8_t> TapHeader(uint8_t type, const std::string& name, size_t length, uint16_t first, uint16_t second) {
  std::vector<uint8_t> header{type};
  for (size_t i = 0; i < 10; ++i) header.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : ' ');
  for (uint32_t word : {static_cast<uint32_t>(length), uint32_t{first}, uint32_t{second}}) {
    header.push_back(static_cast<uint8_t>(word));
    header.push_back(static_cast<uint8_t>(word >> 8));
  }
  return header;
}

// 10 CLEAR VAL "<below the code>": LOAD "" SCREEN$ : POKE VAL "23739",VAL "111":
//    LOAD "" CODE : RANDOMIZE USR VAL "<entry>"
// The POKE keeps the ROM from printing "Bytes:" over the loading screen; VAL saves the five-byte
// numbers a typed line would carry.
std::vector<uint8_t> BasicLoader(uint32_t below_code, uint32_t entry) {
  constexpr uint8_t kClear = 0xFD, kVal = 0xB0, kLoad = 0xEF, kScreen = 0xAA, kPoke = 0xF4, kCode = 0xAF,
                    kRandomize = 0xF9, kUsr = 0xC0;
  std::vector<uint8_t> line;
  auto text = [&](const std::string& t) { line.insert(line.end(), t.begin(), t.end()); };
  auto number = [&](uint32_t value) {
    line.push_back(kVal);
    text("\"");
    text(std::to_string(value));
    text("\"");
  };
  line.push_back(kClear);
  number(below_code);
  text(":");
  line.push_back(kLoad);
  text("\"\"");
  line.push_back(kScreen);
  text(":");
  line.push_back(kPoke);
  number(23739);
  text(",");
  number(111);
  text(":");
  line.push_back(kLoad);
  text("\"\"");
  line.push_back(kCode);
  text(":");
  line.push_back(kRandomize);
  line.push_back(kUsr);
  number(entry);
  line.push_back(0x0D);
  std::vector<uint8_t> program{0x00, 10, static_cast<uint8_t>(line.size()), static_cast<uint8_t>(line.size() >> 8)};
  program.insert(program.end(), line.begin(), line.end());
  return program;
}

std::vector<uint8_t> BuildTape(const Memory& memory, const Symbols& symbols, size_t code_size) {
  const uint32_t origin = Symbol(symbols, "LOAD_ADDRESS");
  const std::vector<uint8_t> program = BasicLoader(origin - 1, Symbol(symbols, "entry"));
  const std::vector<uint8_t> screen(memory.begin() + kRamStart,
                                    memory.begin() + kRamStart + static_cast<size_t>(kScreenBytes));
  const std::vector<uint8_t> code(memory.begin() + origin, memory.begin() + origin + code_size);
  std::vector<uint8_t> tap;
  AppendTapBlock(tap, 0x00, TapHeader(0, "CAVERNS", program.size(), 10, static_cast<uint16_t>(program.size())));
  AppendTapBlock(tap, 0xFF, program);
  AppendTapBlock(tap, 0x00, TapHeader(3, "title", screen.size(), static_cast<uint16_t>(kRamStart), 32768));
  AppendTapBlock(tap, 0xFF, screen);
  AppendTapBlock(tap, 0x00, TapHeader(3, "caverns", code.size(), static_cast<uint16_t>(origin), 32768));
  AppendTapBlock(tap, 0xFF, code);
  return tap;
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string BuildHeader(const Memory& memory, const Symbols& symbols) {
  std::ostringstream out;
  out << "// Crystal Caverns: where the game keeps what its game module hooks, reads and patches.\n"
         "// Generated from the assembler's symbol table by crystal_caverns_pack; do not edit.\n"
         "#pragma once\n\n#include <array>\n#include <cstdint>\n\nnamespace crystal_caverns {\n\n"
         "// Hook points: the address of an instruction and the opcode byte found there.\n";
  for (const Export& e : kExports) {
    if (e.kind != Kind::kHook) continue;
    uint32_t address = Symbol(symbols, e.symbol);
    uint8_t opcode = memory[address];
    if (opcode == kHookOpcode) throw std::runtime_error(std::string(e.symbol) + " is on a 0x64 opcode");
    out << "// " << e.comment << " (" << e.symbol << ")\n"
        << "inline constexpr uint16_t " << e.name << " = " << Hex(address, 4) << ";\n"
        << "inline constexpr uint8_t " << e.name << "Opcode = " << Hex(opcode, 2) << ";\n";
  }
  out << "\n// Variables and flags.\n";
  for (const Export& e : kExports) {
    if (e.kind != Kind::kAddress) continue;
    out << "inline constexpr uint16_t " << e.name << " = " << Hex(Symbol(symbols, e.symbol), 4) << ";  // " << e.comment
        << "\n";
  }
  out << "\n// Constants.\n";
  for (const Export& e : kExports) {
    if (e.kind != Kind::kValue) continue;
    out << "inline constexpr int " << e.name << " = " << Symbol(symbols, e.symbol) << ";  // " << e.comment << "\n";
  }
  // The map's holes, straight from the game's room table (a zero entry is solid rock).
  uint32_t table = Symbol(symbols, "room_table");
  uint32_t cells = Symbol(symbols, "ROOM_CELLS");
  out << "\n// For each room number (row * kMapColumns + column): is there a room, or solid rock.\n"
      << "inline constexpr std::array<bool, " << cells << "> kRoomExists = {";
  for (uint32_t room = 0; room < cells; ++room) {
    bool exists = memory[table + 2 * room] != 0 || memory[table + 2 * room + 1] != 0;
    out << (room ? ", " : "") << (exists ? "true" : "false");
  }
  out << "};\n\n}  // namespace crystal_caverns\n";
  return out.str();
}

int Pack(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s <game.bin> <game.sym> <snapshot.sna> <symbols.h> [<tape.tap>]\n", argv[0]);
    return 2;
  }
  Symbols symbols = ReadSymbols(argv[2]);
  std::vector<uint8_t> binary = ReadBytes(argv[1]);
  uint32_t origin = Symbol(symbols, "LOAD_ADDRESS");
  if (origin < kRamStart || origin + binary.size() > 0x10000)
    throw std::runtime_error("the binary does not fit in RAM");

  Memory memory{};
  std::copy(binary.begin(), binary.end(), memory.begin() + origin);
  ScreenPainter(memory, static_cast<uint16_t>(Symbol(symbols, "font")))
      .RunScript(static_cast<uint16_t>(Symbol(symbols, "title_script")));

  // The tape carries the code as assembled, before the snapshot's stack word goes in.
  const std::vector<uint8_t> tape = BuildTape(memory, symbols, binary.size());
  std::string header = BuildHeader(memory, symbols);
  std::vector<uint8_t> sna = BuildSnapshot(memory, symbols);
  WriteFile(argv[3], sna.data(), sna.size());
  WriteFile(argv[4], header.data(), header.size());
  if (argc == 6) WriteFile(argv[5], tape.data(), tape.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Pack(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crystal_caverns_pack: %s\n", e.what());
    return 1;
  }
}
