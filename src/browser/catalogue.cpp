// Building the game catalogue: probing each game once and scanning the engine folders.
#include "browser/catalogue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/data_files.h"
#include "framework/game.h"

namespace fs = std::filesystem;

void AddGameEntry(std::vector<GameEntry>& catalogue, GameFactory factory) {
  std::shared_ptr<Game> probe = factory();
  std::string error;
  try {
    probe->Load();
  } catch (const std::exception& e) {
    error = e.what();
  }
  catalogue.push_back({probe->title, fs::path(probe->snapshot_name), std::move(factory), std::move(error), {}});
  // The probe goes here, with any worker threads its Load made; the game the user plays is made
  // by a fresh call of the factory.
}

void ScanSnapshotFolder(std::vector<GameEntry>& catalogue, const std::string& folder, FolderGameMaker make) {
  for (const fs::path& file : ListDataFiles(folder)) {
    // The extension starts at the last dot and must be ".sna" exactly: "X.SNA" is not a snapshot
    // of ours, and a file named ".sna" is one with an empty title.
    std::string name = file.filename().string();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.compare(dot, std::string::npos, ".sna") != 0) continue;
    std::string title = name.substr(0, dot);
    std::string snapshot = (file.parent_path().filename() / file.filename()).generic_string();
    AddGameEntry(catalogue, [make, title, snapshot] { return make(title, snapshot); });
  }
}

std::vector<GameEntry> GetGameEntries(const CatalogueRows& rows) {
  std::vector<GameEntry> catalogue;
  for (FixedGameMaker make : rows.fixed_games) AddGameEntry(catalogue, make);
  for (const FolderGameRow& row : rows.folder_games) ScanSnapshotFolder(catalogue, row.folder, row.make);
  // std::string compares as unsigned bytes, so "Z" sorts before "a" and a title before its
  // longer continuations.
  std::stable_sort(catalogue.begin(), catalogue.end(),
                   [](const GameEntry& a, const GameEntry& b) { return a.title < b.title; });
  return catalogue;
}

std::vector<GameEntry> GetGameEntries() { return GetGameEntries(ProgramCatalogueRows()); }
