// JSW48_Game: the code scans, hooks, cheats and patches of 48K Jet Set Willy engine games.
#include "modules/jsw48_game.h"

#include <array>
#include <span>
#include <stdexcept>

#include "framework/auto_layout.h"
#include "framework/tile.h"
#include "modules/jsw_readers.h"
#include "modules/module_data.h"

namespace {

constexpr uint16_t kPlayerBlock = 0x818F;
constexpr size_t kPlayerBlockSize = 5;
// Bit 63 lies outside the 40 data bits, so a stored block of five zero bytes still differs from no
// block at all.
constexpr uint64_t kBlockFilled = uint64_t{1} << 63;
constexpr uint16_t kTeleport = 0x985B;
constexpr std::array<Panel, 1> kPanels = {{{0, 152, 256, 40, 6}}};

// The routine where play begins. One version lacks the usual block copy; its jump is rewritten so
// that play passes a NOP, where the hook goes.
std::optional<uint16_t> ScanStartHook(std::vector<uint8_t>& memory) {
  // The patterns are tried in order and the first match wins; xx stands for a byte that may have
  // any value.
  if (auto f = FindJswCode(memory, {0x88FC, 0x8908, 0x8835, 0xD072, 0x88F8}, "21 xx xx 11 xx xx 01 xx 00 ED B0"))
    return f;
  if (auto f = FindJswCode(memory, {0x8860}, "F3 CD xx xx C3")) return f;
  if (auto f = FindJswCode(memory, {0x879E}, "3E 18 32 xx xx C3")) return f;
  // A match at 0x890D has its JR at 0x8910, leading to 0x88EE. The jump moves three bytes back, so
  // its displacement grows by three, from 0xDC to 0xDF, and it still reaches 0x88EE. That frees
  // 0x8911 for the NOP returned here.
  if (auto f = FindJswCode(memory, {0x890D}, "00 00 00 18 DC")) {
    memory[0x88F8] = 0x18;
    memory[*f] = 0x18;
    memory[*f + 1u] = 0xDF;
    memory[*f + 4u] = 0x00;
    return static_cast<uint16_t>(*f + 4);
  }
  return std::nullopt;
}

// The room change, where the game loads the current room; most versions also show how they turn
// the room number into its page.
std::optional<uint16_t> ScanRoomChange(std::span<const uint8_t> memory, uint8_t& mode) {
  std::optional<uint16_t> f = FindJswCode(memory, {0x8912, 0x8913}, "3A 20 84 xx C0 67 2E 00");
  if (!f) f = FindJswCode(memory, {0x8840}, "3A 8B 81 xx C0 67 2E 00");
  if (f) {
    // The wildcard byte is the opcode that combines the room number with 0xC0. With 0xF6, OR, room
    // 33 (0x21) gives page 0xE1, so its data starts at 0xE100.
    mode = memory[*f + 3u];
    return f;
  }
  if ((f = FindJswCode(memory, {0x892C}, "3A E0 85 B7 CA"))) {
    mode = memory[0xE586];
    return f;
  }
  // Matches from here on leave mode as the caller passed it, which in Load is the default 0xF6.
  if ((f = FindJswCode(memory, {0x8906}, "3A CB 85 xx C0 67 2E 00"))) return f;
  if ((f = FindJswCode(memory, {0x8912}, "CD xx xx xx C0 67 2E 00"))) return f;
  if ((f = FindJswCode(memory, {0x8912, 0xFAF5, 0xCBF5, 0xE2FF}, "3A 20 84 FE"))) return f;
  return FindJswCode(memory, {0xC4F1}, "3A E0 85 FE");
}

std::optional<uint16_t> ScanDeath(std::span<const uint8_t> memory) {
  // The first two patterns include the load of 0x5800, the start of the Spectrum's colour
  // attributes. The third shares address 0x8C01 with the first but differs in its third byte, so
  // the two cannot both match there.
  if (auto f = FindJswCode(memory, {0x8C01, 0x8C03, 0x8AE4, 0x9E56}, "3E xx 21 00 58")) return f;
  if (auto f = FindJswCode(memory, {0x8A8E, 0x8C17}, "11 07 08 21 00 58")) return f;
  return FindJswCode(memory, {0x8C01}, "3E C9 32");
}

std::optional<uint16_t> ScanGameOver(std::span<const uint8_t> memory) {
  if (auto f = FindJswCode(memory, {0x8C50, 0x8C48, 0x8C52, 0x8AC7}, "01 FF 0F 36 00 ED B0")) return f;
  if (auto f = FindJswCode(memory, {0x8C51}, "01 FF 0F CD")) return f;
  if (auto f = FindJswCode(memory, {0x8CA0}, "21 xx xx 22 xx xx 3E 04")) return f;
  // This pattern and the next consist largely of wildcards, so each is tried at a single address
  // to keep chance matches out.
  if (auto f = FindJswCode(memory, {0x8C4D}, "CD xx xx CD xx xx 1E C0")) return f;
  return FindJswCode(memory, {0x8C7A}, "CD xx xx CD xx xx F3 C3");
}

// The quit key's test jumps to the title screen; the hook goes where it jumps.
std::optional<uint16_t> ScanQuit(std::span<const uint8_t> memory) {
  if (auto f = FindJswCode(memory, {0x8AB3, 0x8AA3, 0x8AB1, 0x89B9, 0x8ADD, 0x8A92}, "ED 78 B3 E6 01 CA")) {
    // The jump's operand follows the six matched bytes: a match at 0x8AB3 has its target, low byte
    // first, at 0x8AB9.
    return JswWord(memory, static_cast<uint16_t>(*f + 6));
  }
  // Here the hook goes on the matched code itself, not on a jump target.
  return FindJswCode(memory, {0x8AB9, 0x8ABA}, "3A xx xx FE 03 C2");
}

std::optional<uint16_t> ScanDrawDone(std::span<const uint8_t> memory) {
  // The offset of 5 steps past the LDIR, so the hook fires once the 512-byte copy has finished: a
  // match at 0x8A2C gives 0x8A31.
  if (auto f = FindJswCode(memory, {0x8A2C, 0x8A29, 0x8A23, 0x8975}, "01 00 02 ED B0")) return JswOffset(f, 5);
  return FindJswCode(memory, {0x8A1C, 0x8A2B, 0x8A32, 0x8A1E, 0x8A50}, "3A xx xx E6 02 0F");
}

}  // namespace

JSW48_Game::JSW48_Game(const std::string& title, const std::string& snapshot) : Spectrum48(title, snapshot) {}

// Scans the fresh snapshot, fills scan_ and cheats_, then installs the hooks. Cheats are optional
// and simply left out when their code is absent, while a missing start room, exits offset or main
// routine throws. Results of an earlier load are cleared first, so cheats do not pile up and no
// old player block reaches a new game.
void JSW48_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  cheats_.clear();
  scan_ = ScanResults{};
  player_block_ = 0;

  std::optional<Poke> lives;
  if (auto f = FindJswCode(memory, {0x9534}, "3E 35 32")) {
    lives = Poke{static_cast<uint16_t>(*f + 1), 0x00};
  } else if (auto g = FindJswCode(memory, {0x8C36, 0x8AAD, 0xA7E3, 0x9E86, 0x8B19}, "7E B7 CA")) {
    // The byte after the three-byte conditional jump is replaced by a NOP: a match at 0x8C36 gives
    // 0x8C3B.
    lives = Poke{static_cast<uint16_t>(*g + 5), 0x00};
  }
  if (lives) cheats_.push_back({"Infinite lives", false, {*lives}});

  std::optional<Poke> time;
  if (auto f = FindJswCode(memory, {0x8A55, 0x899E}, "0A xx FE 2F 20")) {
    time = Poke{static_cast<uint16_t>(*f + 1), 0x00};
  } else if (auto g = FindJswCode(memory, {0x8A56, 0x8A49, 0x8A54, 0x8A4C, 0x8A66, 0x8A80}, "DD xx 04 DD 7E 04")) {
    // 0x7E turns the instruction into a plain load of A from (IX+4), so it no longer alters that
    // byte.
    time = Poke{static_cast<uint16_t>(*g + 1), 0x7E};
  }
  if (time) cheats_.push_back({"Infinite time", false, {*time}});

  // The matched code increments A and stores it; with a NOP for the increment, the stored value
  // stops advancing.
  if (auto f = FindJswCode(memory, {0x8ABE, 0x89C4}, "3C 32 xx xx 28")) memory[*f] = 0x00;

  const uint16_t start = RequireJswCode(FindJswCode(memory, {0x87EA, 0x88B5, 0x871E, 0x87C9, 0x9981}, "3E xx 32 xx xx"),
                                        "missing start room");
  // The match is a load of A followed by a store. At 0x87EA, the room number is the byte at 0x87EB
  // and the address it is stored to is the word at 0x87ED.
  scan_.start_room_byte = static_cast<uint16_t>(start + 1);
  scan_.room_variable = JswWord(memory, static_cast<uint16_t>(start + 3));

  std::optional<uint16_t> exits = FindJswCode(memory, {0x948A}, "3A E9 80 32");
  if (!exits) exits = FindJswCode(memory, {0x932E}, "3A DA 80 32");
  // The offset is the low byte of the load's address, 0xE9 or 0xDA, which is the exits' position
  // within a room's 256-byte page.
  scan_.exits_offset = memory[RequireJswCode(exits, "missing exits offset") + 1u];

  if (FindJswCode(memory, {0x8969, 0x896A, 0x8972}, "0E 20 11 20 50 CD") ||
      FindJswCode(memory, {0xB4D7}, "11 60 50 0E 20 CD")) {
    scan_.room_rows = 18;
  } else if (FindJswCode(memory, {0x8978}, "0E 20 11 C0 50 CD")) {
    scan_.room_rows = 16;
  } else {
    scan_.room_rows = 17;
  }

  // Every routine is found before any is hooked, so that no scan sees another's hook opcode.
  const uint16_t start_hook = RequireJswCode(ScanStartHook(memory), "missing start hook");
  const uint16_t room_change = RequireJswCode(ScanRoomChange(memory, scan_.mode), "missing room change hook");
  const uint16_t death = RequireJswCode(ScanDeath(memory), "missing death hook");
  const uint16_t game_over = RequireJswCode(ScanGameOver(memory), "missing game over hook");
  const uint16_t quit = RequireJswCode(ScanQuit(memory), "missing quit hook");
  const uint16_t draw_done = RequireJswCode(ScanDrawDone(memory), "missing draw done hook");
  const uint16_t sprite_draw =
      RequireJswCode(FindJswCode(memory, {0x95C8, 0x940C}, "2A xx xx 06 00 3A"), "missing sprite draw hook");
  const uint16_t falling =
      RequireJswCode(FindJswCode(memory, {0x8DD3, 0x8DCD, 0x8C2F}, "3A xx xx 3D CB 7F"), "missing falling hook");

  // Each hook expects the byte its scan found.
  const HookSpec hooks[] = {
      {start_hook, memory[start_hook], &JSW48_Game::OnStart},
      {room_change, memory[room_change], &JSW48_Game::OnRoomChange},
      {death, memory[death], &JSW48_Game::OnDeath},
      {game_over, memory[game_over], &JSW48_Game::CollapseMap},
      {quit, memory[quit], &JSW48_Game::CollapseMap},
      {draw_done, memory[draw_done], &ScreenReady},
      {sprite_draw, memory[sprite_draw], &JSW48_Game::OnSpriteDraw},
      {falling, memory[falling], &JSW48_Game::OnFalling},
  };
  InstallHooks(memory, hooks, this);
  // The teleport is optional. Its hook replaces the instruction that reads the block's first byte
  // at 0x818F, so OnTeleport can change the block before the game uses it.
  if (FindJswCode(memory, {kTeleport}, "3A 8F 81 CB 3F")) {
    const HookSpec teleport[] = {{kTeleport, 0x3A, &JSW48_Game::OnTeleport}};
    InstallHooks(memory, teleport, this);
  }
  // A game whose map cannot hold its start room would fail only when play begins; refuse it now.
  CheckExpansion(memory[scan_.start_room_byte]);
}

void JSW48_Game::OnStart(Tile& tile) { ExpandMap(tile, tile.memory[scan_.start_room_byte]); }

void JSW48_Game::OnRoomChange(Tile& tile) { MoveToRoomByte(*this, tile, scan_.room_variable); }

// A background room's death is not shown: its picture waits for the room to be drawn again.
void JSW48_Game::OnDeath(Tile& tile) {
  if (!Focused(*this, tile)) tile.screen_ready = false;
}

// Background rooms leave the routine at once. The focused room packs its block into one word, byte
// k at bit 8k, so the fifth byte fills bits 32-39. A single atomic store means a reader gets five
// bytes from the same moment, and relaxed order is enough because the word carries all the data.
void JSW48_Game::OnSpriteDraw(Tile& tile) {
  if (!Focused(*this, tile)) {
    ReturnFromRoutine(*this, tile);
    return;
  }
  uint64_t block = kBlockFilled;
  for (size_t k = 0; k < kPlayerBlockSize; ++k) block |= uint64_t{tile.memory[kPlayerBlock + k]} << (8 * k);
  player_block_.store(block, std::memory_order_relaxed);
}

void JSW48_Game::OnFalling(Tile& tile) {
  if (!Focused(*this, tile)) ReturnFromRoutine(*this, tile);
}

// Gives a background room the focused room's block, so that its teleport code works from the same
// values.
void JSW48_Game::OnTeleport(Tile& tile) {
  if (Focused(*this, tile)) return;
  const uint64_t block = player_block_.load(std::memory_order_relaxed);
  if (!(block & kBlockFilled)) return;  // the focused room has not drawn its sprites yet
  for (size_t k = 0; k < kPlayerBlockSize; ++k) tile.memory[kPlayerBlock + k] = static_cast<uint8_t>(block >> (8 * k));
}

// The list belongs to this instance and Load rebuilds it, so references to single cheats do not
// survive a reload.
std::vector<Cheat>& JSW48_Game::GetCheats() { return cheats_; }

void JSW48_Game::PatchTile(Tile& tile) {
  std::vector<uint8_t>& memory = tile.memory;
  // The word test recognises the instruction by its operand, 0x963B; the opcode in front of it
  // then becomes a RET.
  if (JswWord(memory, 0x9789) == 0x963B) memory[0x9788] = 0xC9;
  // The two bytes cleared lie just before and just after the matched run, so the pattern still
  // matches if the tile is patched again.
  if (FindJswCode(memory, {0x945F}, "1A B6 77 2C 13 CB 41 1A 28 04 A6")) {
    memory[0x946A] = 0x00;
    memory[0x945E] = 0x00;
  }
  if (FindJswCode(memory, {0x8A49}, "DD xx 04 DD 7E 04")) memory[0x8A4A] = 0x7E;
  // 0x28 is a jump on zero and 0x18 an unconditional one, so the branch is now taken whatever was
  // tested.
  if (FindJswCode(memory, {0x8A0B}, "3A xx xx B7 28")) memory[0x8A0F] = 0x18;
}

std::optional<Layout> JSW48_Game::GetLayout() {
  // Needs a completed Load, since the template and the three scan results come from it.
  return AutoLayout(read_jsw_map(memory_template, scan_.start_room_byte, scan_.mode, scan_.exits_offset));
}

// 16, 17 or 18 character rows give a height of 128, 136 or 144 pixels.
std::optional<LayoutSpec> JSW48_Game::GetLayoutSpec() { return LayoutSpec{256, 8 * scan_.room_rows, 0, 0, 0, 0}; }

// In games with the teleport, alternate bands of 136 pixels of the map are staggered by half a
// room.
void JSW48_Game::AdjustMap(std::vector<MapRoom>& rooms) {
  // The hook opcode at the teleport address shows that Load found and hooked the teleport; the
  // size test keeps the read in bounds.
  if (memory_template.size() <= kTeleport || memory_template[kTeleport] != z80::kHookOpcode) return;
  for (MapRoom& room : rooms) {
    // Rooms at y 0 and 272 move right by 128, while those at y 136 stay.
    if ((room.y / 136) % 2 == 0) room.x += 128;
  }
}

std::vector<Panel> JSW48_Game::GetPanels() { return {kPanels.begin(), kPanels.end()}; }
