// The learn games' binaries and symbols, as the build assembled them.
#include "support/learn_games.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// Binary mode keeps each byte of the assembled code as stored, with no line-end translation. An
// empty file gives an empty vector, while one that cannot be opened throws with its path in the
// message.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// pasmo's symbol file: one "name EQU 0ABCDH" a line.
std::map<std::string, uint16_t> ReadSymbols(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::map<std::string, uint16_t> symbols;
  std::string name, equ, value;
  // Extraction splits on any whitespace and stops at the first incomplete triple. The middle word
  // is read only to step over it, and a name that occurs twice keeps its last value.
  while (in >> name >> equ >> value) {
    // With the suffix dropped, "0ABCDH" becomes "0ABCD", which base 16 reads as 0xABCD.
    if (!value.empty() && (value.back() == 'H' || value.back() == 'h')) value.pop_back();
    symbols[name] = static_cast<uint16_t>(std::stoul(value, nullptr, 16));
  }
  return symbols;
}

const char* FileName(LearnGame game) {
  switch (game) {
    case LearnGame::kFlip: return "flip";
    case LearnGame::kBlackThenRows: return "black_then_rows";
    case LearnGame::kLookAlike: return "look_alike";
    case LearnGame::kSlide: return "slide";
    case LearnGame::kStill: return "still";
    case LearnGame::kJoystick: return "joystick";
    case LearnGame::kFalling: return "falling";
    case LearnGame::kPanel: return "panel";
    case LearnGame::kNarrow: return "narrow";
    case LearnGame::kSparse: return "sparse";
    case LearnGame::kNamed: return "named";
    case LearnGame::kTopPanel: return "top_panel";
    case LearnGame::kBusy: return "busy";
    case LearnGame::kDeath: return "death";
    case LearnGame::kDeathBlack: return "death_black";
    case LearnGame::kHue: return "hue";
    case LearnGame::kHueFlat: return "hue_flat";
    case LearnGame::kScroll: return "scroll";
    case LearnGame::kTimer: return "timer";
    // Leaves the switch for the return below it, so a value without a case would also get this
    // name and with it this game's files.
    case LearnGame::kRedraw: break;
  }
  return "redraw";
}

// For kFlip and ".sym" this ends in /tests/learn_games/flip.sym; the extension brings its own dot.
std::string PathOf(LearnGame game, const char* extension) {
  return std::string(MOSAICA_BINARY_DIR) + "/tests/learn_games/" + FileName(game) + extension;
}

}  // namespace

const LearnGameFacts& FactsOf(LearnGame game) {
  // Built on the first call and kept until the program ends, so returned references stay valid.
  // That call reads the symbol files of all the games, so one missing file throws whichever game
  // was asked for.
  static const std::map<LearnGame, LearnGameFacts> facts = [] {
    // SDL scancodes (as in kSpectrumKeys): O P Q A, 5 8 7 6, Z X K M.
    constexpr std::array<int32_t, 4> kQaop = {18, 19, 20, 4};
    constexpr std::array<int32_t, 4> kCursor = {34, 37, 36, 35};
    constexpr std::array<int32_t, 4> kZxkm = {29, 27, 14, 16};
    std::map<LearnGame, LearnGameFacts> all;
    // Each game stands beside its keys in left, right, up, down order; the joystick games get four
    // zeros.
    for (auto [game, keys] : {std::pair{LearnGame::kFlip, kQaop}, {LearnGame::kBlackThenRows, kCursor},
                              {LearnGame::kLookAlike, kZxkm}, {LearnGame::kSlide, kCursor},
                              {LearnGame::kStill, kQaop}, {LearnGame::kRedraw, kQaop},
                              {LearnGame::kJoystick, std::array<int32_t, 4>{}}, {LearnGame::kFalling, kQaop},
                              {LearnGame::kPanel, kQaop}, {LearnGame::kNarrow, kCursor}, {LearnGame::kSparse, kZxkm},
                              {LearnGame::kNamed, kQaop}, {LearnGame::kTopPanel, std::array<int32_t, 4>{}},
                              {LearnGame::kBusy, kQaop}, {LearnGame::kDeath, kZxkm}, {LearnGame::kDeathBlack, kQaop},
                              {LearnGame::kHue, kCursor}, {LearnGame::kHueFlat, kZxkm},
                              {LearnGame::kScroll, kZxkm}, {LearnGame::kTimer, kCursor}}) {
      const std::map<std::string, uint16_t> symbols = ReadSymbols(PathOf(game, ".sym"));
      LearnGameFacts& f = all[game];
      // These values are positional and must follow the field order of LearnGameFacts. The
      // assignment replaces the whole record, putting the grid fields back to their defaults, so
      // they are set after it. A symbol absent from the file makes at() throw.
      f = {FileName(game),      keys,
           game == LearnGame::kJoystick || game == LearnGame::kTopPanel, symbols.at("cur_room"),
           symbols.at("px"),    symbols.at("py"),
           symbols.at("enemy_x"), symbols.at("BUF")};
      f.columns = symbols.at("GRID_COLS");
      f.rows = symbols.at("GRID_ROWS");
      f.play_top = symbols.at("ROOM_TOP");
      f.play_rows = symbols.at("ROOM_ROWS");
      f.door_column = symbols.at("DOOR_COL");
      f.door_row = symbols.at("DOOR_ROW");
      f.enemy_row = symbols.at("ENEMY_ROW");
    }
    return all;
  }();
  return facts.at(game);
}

// On a 3 x 2 grid room 4 is column 1, row 1: left gives 3, right 5, up 1 and down -1. Room 2 has
// nothing to its right, although room 3 exists, because the column is tested and not the number.
// Any side other than 0, 1 or 2 counts as down.
int LearnGameFacts::Neighbour(int room, int side) const {
  const int column = room % columns, row = room / columns;
  switch (side) {
    case 0: return column > 0 ? room - 1 : -1;
    case 1: return column + 1 < columns ? room + 1 : -1;
    case 2: return row > 0 ? room - columns : -1;
    default: break;
  }
  return row + 1 < rows ? room + columns : -1;
}

SnapshotBuilder LearnGameSnapshot(LearnGame game) {
  SnapshotBuilder b;
  b.Place(0x8000, ReadAll(PathOf(game, ".bin")));
  // Execution starts at the first byte placed, so this must equal the load address above.
  b.pc = 0x8000;
  // The Z80 stack grows downwards, so the first push from here fills 0xFCFF and 0xFCFE.
  b.sp = 0xFD00;
  return b;
}
