// Games for the catalogue and browser tests: nothing is emulated, but Load reads the snapshot
// through the data folders like a real module, so a missing file gives the real "missing X.sna".
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/data_files.h"
#include "browser/catalogue.h"
#include "framework/game.h"
#include "machine/spectrum_files.h"

namespace test_games {

class SnapshotGame : public Game {
 public:
  SnapshotGame(const std::string& title, const std::string& snapshot) : Game(title, snapshot) {}
  // A snapshot file whose whole text is "bad" stands for one that a module rejects.
  void Load() override {
    if (Text() == "bad") throw std::invalid_argument("bad snapshot " + snapshot_name);
  }
  std::string Text() const {
    const std::filesystem::path path(snapshot_name);
    std::vector<uint8_t> bytes = ReadFile(path.is_absolute() ? path : FindDataFile("games/" + snapshot_name));
    return std::string(bytes.begin(), bytes.end());
  }
  MapRoom GetStartRoom() override { return {}; }
  void PatchTile(Tile&) override {}
  Tile CreateTile(const MapRoom&) override { return Tile(); }
  std::vector<Panel> GetPanels() override { return {}; }
  void EndTileFrame(Tile&) override {}
  void RunFrame() override {}
  uint8_t TemplateByte(uint16_t) override { return 0; }
  void InstallCodeHook(std::vector<uint8_t>&, uint16_t, uint8_t, CodeHook) override {}
  uint8_t DispatchCodeHook(uint16_t, Tile&) override { return 0; }
  void BuildMask(Tile&, std::span<const uint8_t>, std::span<uint8_t>) override {}
  void AttachView() override {}
  void CopyTileState(const Tile&, Tile&) override {}
  std::vector<ScreenPoint> GetMaskSeeds(const Tile&) override { return {}; }
};

// A fixed game: its title from a table, its snapshot the one it is given or else the title's own
// file, as modules do. It takes a file whose text is "ok" or "game:" and its title,
// and rejects any other, as a module rejects another game's snapshot.
template <const char* const* Titles, int N>
class FixedGame : public SnapshotGame {
 public:
  explicit FixedGame(const std::string& snapshot)
      : SnapshotGame(Titles[N], snapshot.empty() ? TitleSnapshotName(Titles[N]) : snapshot) {}
  void Load() override {
    SnapshotGame::Load();
    const std::string text = Text();
    if (text != "ok" && text != "game:" + title) throw std::runtime_error("incompatible code hook");
  }
};

// The fixed rows for a table of titles.
template <const char* const* Titles, int... N>
std::vector<FixedGameRow> FixedRows(std::integer_sequence<int, N...>) {
  return {FixedGameRow(&MakeFixedGame<FixedGame<Titles, N>>)...};
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Creates the per-user data folder for one test and removes it afterwards.
struct UserFolder {
  std::filesystem::path root;
  explicit UserFolder(std::filesystem::path r) : root(std::move(r)) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "games");
  }
  ~UserFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  UserFolder(const UserFolder&) = delete;
  UserFolder& operator=(const UserFolder&) = delete;
};

}  // namespace test_games
