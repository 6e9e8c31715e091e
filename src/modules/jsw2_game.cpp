// Jet Set Willy II: hooks, cheats and the drawn map of the sequel.
#include "modules/jsw2_game.h"

#include <array>

#include "framework/tile.h"
#include "modules/jsw_readers.h"

namespace {

// The byte holding the room in play. OnRoomChange reads it as the destination and OnRoomDrawn
// writes it for the seeded room.
constexpr uint16_t kCurrentRoom = 0x5082;
constexpr int32_t kStartRoom = 31;
// A room the game needs kept up to date with the focused room's state (re-seeded after every
// drawing of the focused room).
constexpr int32_t kSeededRoom = 108;
// Must equal the room-change hook address in Tables(), because a room sent here has to run
// OnRoomChange.
constexpr uint16_t kRoomChange = 0x7550;
constexpr uint16_t kBackgroundLoop = 0x7468;  // where background rooms go round instead of playing
constexpr uint16_t kBackgroundStack = 0x5FFF;
constexpr uint16_t kBackgroundLoopPatch = 0x7493;

// Each pair is an address and the byte to put there. 0x00 is the Z80's NOP and 0xC9 its RET, which
// makes code return at that address.
const std::array<CheatSpec, 3> kCheats = {{
    {"Infinite lives", {{0x7A11, 0x00}, {0x7A17, 0xB7}}},
    {"Harmless enemies", {{0x7E0D, 0xC9}}},
    {"Immunity", {{0x79F8, 0xC9}}},
}};

constexpr std::array<Poke, 3> kLoadWrites = {{{0x7599, 0xC3}, {0x797E, 0x01}, {0x7988, 0x7A}}};
constexpr std::array<Panel, 1> kPanels = {{{0, 152, 256, 40, 6}}};

}  // namespace

JSW2_Game::JSW2_Game(std::string snapshot_name) : Spectrum48("Jet Set Willy II", std::move(snapshot_name)) {}

const ModuleTables& JSW2_Game::Tables() {
  // The second value is the opcode expected at the address, so address and opcode must be changed
  // together.
  static const HookSpec hooks[] = {
      {0x750B, 0xCD, &JSW2_Game::OnStart},       // start of play
      {0x7A19, 0x3E, &JSW2_Game::CollapseMap},   // game over
      {0x7498, 0xCD, &JSW2_Game::CollapseMap},   // quit
      {0x7550, 0xCD, &JSW2_Game::OnRoomChange},  // room change
      {0x804C, 0xC9, &JSW2_Game::OnRoomDrawn},   // room drawn
      {0x7559, 0xCD, &JSW2_Game::OnMainLoop},    // main loop
  };
  // The empty third slot is the list of tile patches, in keeping with the empty PatchTile. Both
  // tables are static because callers receive a reference.
  static const ModuleTables tables{hooks, kCheats, {}, kLoadWrites, kPanels};
  return tables;
}

void JSW2_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  // Writes go in before the hooks, so a write placed on a hook address would change the byte that
  // hook expects.
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
}

void JSW2_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom); }

void JSW2_Game::OnRoomChange(Tile& tile) { MoveToRoomByte(*this, tile, kCurrentRoom); }

void JSW2_Game::OnRoomDrawn(Tile& tile) {
  tile.screen_ready = true;
  // The seeded room leaves the drawing routine (its RET skipped) and changes into itself.
  CopyToRoom(tile, kSeededRoom, [](Tile& seeded) {
    // The seeded room takes its own number, 108, in place of the focused room's, so the room
    // change that follows leads back to itself.
    seeded.memory[kCurrentRoom] = static_cast<uint8_t>(seeded.map_room.room);
    // The hook sits on a RET that will not run, so its two-byte return address is dropped by hand:
    // SP 0x5FF0 would become 0x5FF2.
    seeded.cpu.sp = static_cast<uint16_t>(seeded.cpu.sp + 2);
    seeded.cpu.pc = kRoomChange;
  });
}

// The focused room plays on untouched. Any other room is sent round the background loop with its
// stack reset to a fixed address, so repeated passes cannot make the stack grow.
void JSW2_Game::OnMainLoop(Tile& tile) {
  if (Focused(*this, tile)) return;
  tile.cpu.pc = kBackgroundLoop;
  tile.cpu.sp = kBackgroundStack;
  tile.memory[kBackgroundLoopPatch] = 0xA7;
  tile.screen_ready = false;
}

// The list is built on the first call and shared by all instances, so a caller's changes to it
// outlast a reload.
std::vector<Cheat>& JSW2_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void JSW2_Game::PatchTile(Tile&) {}

std::optional<Layout> JSW2_Game::GetLayout() {
  // Each entry gives a map row, a first column and the rooms running right from it. The start
  // room, 31, is ninth in the row 8 entry that begins at column 5, so it lies in column 13. The
  // longest reach is column 23, within the 24 declared.
  static const Layout layout =
      JswLayout(17, 24,
                {
                    {0, 14, {115, 116, 117, 118}},
                    {1, 5, {96, 97, 98, 99, 100, 101, 102, 103}},
                    {1, 14, {114}},
                    {2, 8, {104, 105}},
                    {2, 14, {113}},
                    {3, 8, {106, 107, 108, 109, 110, 111, 112}},
                    {4, 11, {119}},
                    {5, 4, {94}},
                    {5, 11, {48}},
                    {5, 13, {68}},
                    {5, 16, {120, 121, 122, 123, 124, 125, 126, 127}},
                    {6, 0, {89, 90, 91, 92, 93}},
                    {6, 8, {45, 18, 17, 16, 15, 14, 42}},
                    {6, 19, {128, 129}},
                    {7, 4, {95}},
                    {7, 7, {41, 40, 39, 60, 38, 61, 37, 36}},
                    {8, 5, {54, 53, 35, 34, 33, 32, 62, 63, 31, 30, 133}},
                    {9, 5, {52, 51, 70, 29, 28, 26, 64, 65, 25, 24}},
                    {9, 16, {130, 13, 12}},
                    {10, 5, {50, 49, 23, 22, 21, 20, 66, 67, 19, 58, 11, 10, 9, 8, 7}},
                    {11, 0, {80, 79, 55, 56, 27, 47, 46, 57, 71, 72, 73, 74, 75, 76, 77, 78, 5, 4, 3, 2, 1, 69, 0}},
                    {12, 9, {81, 82, 83, 84, 85}},
                    {12, 16, {59, 43, 44}},
                    {13, 13, {86, 87}},
                    {13, 16, {6}},
                    {14, 14, {88}},
                    {15, 14, {131}},
                    {16, 14, {132}},
                });
  return layout;
}

// A room picture is 32 by 17 character cells of 8 pixels, hence 256 by 136.
std::optional<LayoutSpec> JSW2_Game::GetLayoutSpec() { return LayoutSpec{256, 136, 0, 0, 0, 0}; }

std::vector<Panel> JSW2_Game::GetPanels() { return {kPanels.begin(), kPanels.end()}; }
