// JSW64_Game: a 128K Jet Set Willy engine game from the folder games/JSW64.
#include "modules/jsw64_game.h"

JSW64_Game::JSW64_Game(const std::string& title, const std::string& snapshot) : Spectrum128(title, snapshot) {}

void JSW64_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  scan_ = Jsw128Scan{};
  scan_ = ScanJsw128(memory, Jsw128Kind::kJsw64);
  InstallJsw128Hooks(*this, memory, scan_, Jsw128Kind::kJsw64);
  // A game whose map cannot hold its start room would fail only when play begins; refuse it now.
  CheckExpansion(memory[scan_.start_room_byte]);
}

std::vector<Cheat>& JSW64_Game::GetCheats() { return scan_.cheats; }

void JSW64_Game::PatchTile(Tile& tile) { PatchJsw128Tile(tile); }

std::optional<Layout> JSW64_Game::GetLayout() { return Jsw128Layout(memory_template, scan_); }

std::optional<LayoutSpec> JSW64_Game::GetLayoutSpec() { return LayoutSpec{256, 8 * scan_.room_rows, 0, 0, 0, 0}; }

std::vector<Panel> JSW64_Game::GetPanels() { return {{0, 136, 256, 56, 6}}; }
