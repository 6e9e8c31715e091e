// Jsw128Engine: the scans, hooks, patches and map of 128K Jet Set Willy engine games.
#include "modules/jsw128_engine.h"

#include <array>
#include <span>

#include "framework/auto_layout.h"
#include "machine/snapshot.h"
#include "modules/jsw_readers.h"
#include "modules/module_data.h"

namespace {

// Fills a Jsw128Scan by matching byte patterns, xx standing for any byte, at the addresses where
// the engine's variants keep each routine. Cheats are optional and simply absent when their code
// isn't found, while hooks go through RequireJswCode. It also changes the image it scans, so it
// must work on the memory that Load then hooks.
Jsw128Scan Scan(std::vector<uint8_t>& memory, Jsw128Kind kind) {
  const bool is_128 = kind == Jsw128Kind::kJsw128;
  Jsw128Scan scan;
  // 7E B7 CA and the jump's two address bytes take five bytes, so a match at 8C36 puts the NOP at
  // 8C3B, the first instruction after the JP Z.
  if (auto f = FindJswCode(memory, {0x8C36}, "7E B7 CA")) {
    scan.cheats.push_back({"Infinite lives", false, {{static_cast<uint16_t>(*f + 5), 0x00}}});
  }
  // Opcode 7E turns the operation on (IX+4) into LD A,(IX+4), the same load that follows it, so
  // the counter keeps its value.
  if (auto f = FindJswCode(memory, {0x8A56}, "DD xx 04 DD 7E 04")) {
    scan.cheats.push_back({"Infinite time", false, {{static_cast<uint16_t>(*f + 1), 0x7E}}});
  }
  // INC A becomes a NOP, so the LD (nn),A after it stores the value unchanged.
  if (auto f = FindJswCode(memory, {0x8ABE}, "3C 32 xx xx 28")) memory[*f] = 0x00;

  RequireJswCode(FindJswCode(memory, {0x87EA}, "3E xx 32 xx xx"), "missing start room");
  // The operand of LD A,n at 87EA is the start room; the LD (nn),A behind it has its address at
  // 87ED, which gives the room variable.
  scan.start_room_byte = 0x87EB;
  scan.room_variable = JswWord(memory, 0x87ED);
  scan.room_rows = 17;

  const char* const start_pattern = "21 xx xx 11 xx xx 01 xx 00 ED B0";
  scan.start = RequireJswCode(
      is_128 ? FindJswCode(memory, {0x88FC, 0x8195}, start_pattern) : FindJswCode(memory, {0x88FC}, start_pattern),
      "missing start hook");
  const char* const room_pattern = "3A 20 84 1E 01 FE";
  scan.room_change =
      RequireJswCode(is_128 ? FindJswCode(memory, {0x858B}, room_pattern) : FindJswCode(memory, {0x8912}, room_pattern),
                     "missing room change hook");
  // The pattern ends in the opcode FE, CP n, at offset 5, so offset 6 is the number the room is
  // compared with.
  scan.rooms_per_bank = memory[scan.room_change + 6u];

  scan.death = RequireJswCode(FindJswCode(memory, {0x8C01}, "3E xx 21 00 58"), "missing death hook");
  scan.game_over = RequireJswCode(FindJswCode(memory, {0x8C50}, "01 FF 0F 36 00 ED B0"), "missing game over hook");
  const uint16_t quit_test = RequireJswCode(FindJswCode(memory, {0x8AB3}, "ED 78 B3 E6 01 CA"), "missing quit hook");
  // The JP Z opcode is at offset 5 of the test and its target at 6; the hook goes on the target,
  // reached only once quitting is decided.
  scan.quit = JswWord(memory, static_cast<uint16_t>(quit_test + 6));
  // Offset 5 is just past the LDIR. The fallback's offset 6 skips LD DE,5800 and a three-byte
  // CALL, so either way the hook runs after that work is finished.
  std::optional<uint16_t> draw_done = JswOffset(FindJswCode(memory, {0x8A2C}, "01 00 02 ED B0"), 5);
  if (!draw_done) draw_done = JswOffset(FindJswCode(memory, {0x8A29}, "11 00 58 CD"), 6);
  scan.draw_done = RequireJswCode(draw_done, "missing draw done hook");
  scan.sprite_draw = RequireJswCode(FindJswCode(memory, {0x95C8}, is_128 ? "2A xx xx 06 00 3A" : "2A xx xx 06 00 11"),
                                    "missing sprite draw hook");
  scan.falling = RequireJswCode(FindJswCode(memory, {0x8DD3}, "3A xx xx 3D CB 7F"), "missing falling hook");

  // Both forms place the hook on the JR NZ after the comparison, because OnTeleport steers that
  // jump through the flags.
  std::optional<uint16_t> teleport = JswOffset(FindJswCode(memory, {0xEA16}, "DD BE 00 20"), 3);
  if (!teleport && !is_128) teleport = JswOffset(FindJswCode(memory, {0x86BC}, "3A xx xx BD 20"), 4);
  scan.teleport = RequireJswCode(teleport, "missing teleport hook");
  return scan;
}

}  // namespace

Jsw128Engine::Jsw128Engine(const std::string& title, const std::string& snapshot, Jsw128Kind kind)
    : Spectrum128(title, snapshot), kind_(kind) {}

void Jsw128Engine::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  // Cleared first so that a scan cut short leaves no addresses or cheats from an earlier load.
  scan_ = Jsw128Scan{};
  scan_ = Scan(memory, kind_);
  const Jsw128Scan& s = scan_;
  // The addresses are found at run time, so the expected opcodes are read from memory too, which
  // must happen before InstallHooks changes it.
  const HookSpec hooks[] = {
      {s.start, memory[s.start], &Jsw128Engine::OnStart},
      {s.room_change, memory[s.room_change], &Jsw128Engine::OnRoomChange},
      {s.death, memory[s.death], &Jsw128Engine::OnDeath},
      {s.game_over, memory[s.game_over], &Jsw128Engine::CollapseMap},
      {s.quit, memory[s.quit], &Jsw128Engine::CollapseMap},
      {s.draw_done, memory[s.draw_done], &Jsw128Engine::OnDrawDone},
      {s.sprite_draw, memory[s.sprite_draw], &Jsw128Engine::OnBackgroundReturn},
      {s.falling, memory[s.falling], &Jsw128Engine::OnBackgroundReturn},
      {s.teleport, memory[s.teleport], &Jsw128Engine::OnTeleport},
  };
  InstallHooks(memory, hooks, this);
  // A game whose map cannot hold its start room would fail only when play begins; refuse it now.
  CheckExpansion(memory[scan_.start_room_byte]);
}

std::vector<Cheat>& Jsw128Engine::GetCheats() { return scan_.cheats; }

// Each patch is applied only where its surrounding code matches. The first two put an
// unconditional JR (18) after a test; the third blanks the bytes directly before and after the
// matched run, 945F + 11 being 946A.
void Jsw128Engine::PatchTile(Tile& tile) {
  std::vector<uint8_t>& memory = tile.memory;
  if (FindJswCode(memory, {0x9718}, "3A xx xx 3C 28")) memory[0x971C] = 0x18;
  if (FindJswCode(memory, {0xFA2D}, "ED 78 FE 7B")) memory[0xFA31] = 0x18;
  if (FindJswCode(memory, {0x945F}, "1A B6 77 2C 13 CB 41 1A 28 04 A6")) {
    memory[0x946A] = 0x00;
    memory[0x945E] = 0x00;
  }
}

std::optional<Layout> Jsw128Engine::GetLayout() {
  std::span<const uint8_t> image = memory_template;
  const Jsw128Scan& scan = scan_;
  constexpr int32_t kNameOffset = 182;
  // The banks stay empty spans when the image is too small for 128K, and a start room byte outside
  // the image counts as room 0.
  std::array<std::span<const uint8_t>, 8> banks{};
  if (image.size() >= kImage128Size) {
    for (size_t bank = 0; bank < banks.size(); ++bank)
      banks[bank] = image.subspan(kBankTable[bank] * kPageSize, kPageSize);
  }
  const uint8_t start_room = scan.start_room_byte < image.size() ? image[scan.start_room_byte] : 0;
  return AutoLayout(read_jsw_128_64_map(banks, start_room, scan.rooms_per_bank, kNameOffset));
}

// 17 character rows give 8 * 17 = 136 pixels, exactly where the panel begins.
std::optional<LayoutSpec> Jsw128Engine::GetLayoutSpec() { return LayoutSpec{256, 8 * scan_.room_rows, 0, 0, 0, 0}; }

std::vector<Panel> Jsw128Engine::GetPanels() { return {{0, 136, 256, 56, 6}}; }

void Jsw128Engine::OnStart(Tile& tile) { ExpandMap(tile, ReadMemory(tile, scan_.start_room_byte)); }

void Jsw128Engine::OnRoomChange(Tile& tile) { MoveToRoomByte(*this, tile, scan_.room_variable); }

// The old picture of a background room stops counting as ready until OnDrawDone sets the flag
// again.
void Jsw128Engine::OnDeath(Tile& tile) {
  if (!Focused(*this, tile)) tile.screen_ready = false;
}

// In JSW128 games room 130, when its memory holds the text "silly" at 8087, stops for good once it
// has been drawn in the background. The focused room is never stopped, so that play in it goes on.
void Jsw128Engine::OnDrawDone(Tile& tile) {
  // Set before the early returns, so a room about to be stopped still has its finished picture
  // marked ready.
  tile.screen_ready = true;
  if (kind_ != Jsw128Kind::kJsw128) return;
  static constexpr uint8_t kText[5] = {0x73, 0x69, 0x6C, 0x6C, 0x79};
  if (tile.map_room.room != 130 || !tile.active || Focused(*this, tile)) return;
  for (uint16_t k = 0; k < 5; ++k) {
    if (ReadMemory(tile, static_cast<uint16_t>(0x8087 + k)) != kText[k]) return;
  }
  tile.active = false;
}

// The sprite drawing and the falling routine belong to the player's room.
void Jsw128Engine::OnBackgroundReturn(Tile& tile) {
  if (!Focused(*this, tile)) ReturnFromRoutine(*this, tile);
}

// Clearing Z makes the hooked JR NZ behave as if the comparison had failed; A, the high byte of
// AF, is kept.
void Jsw128Engine::OnTeleport(Tile& tile) {
  if (!Focused(*this, tile)) tile.cpu.af &= 0xFF00;  // all flags clear: the jump after it is taken
}
