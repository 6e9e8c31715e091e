// The game catalogue: every game the program can map, each with a factory, probed once so that the
// browser can grey out the games whose snapshot or ROM is missing.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/move_function.h"

class Game;

// Makes a new, not yet loaded instance of one game; callable any number of times.
using GameFactory = MoveFunction<std::shared_ptr<Game>()>;

struct GameEntry {
  std::string title;               // the Game's title
  std::filesystem::path snapshot;  // relative to the data folder "games", "/" separated
  GameFactory factory;
  std::string error;    // empty when playable, else why not ("missing X.sna")
  std::string tooltip;  // filled by the browser: where a missing snapshot belongs
};

// A fixed game: one module class with its own title and snapshot name.
using FixedGameMaker = std::shared_ptr<Game> (*)();
// A folder game class: one instance per snapshot file found in its folder.
using FolderGameMaker = std::shared_ptr<Game> (*)(const std::string& title, const std::string& snapshot);

struct FolderGameRow {
  std::string folder;  // relative to a data folder, such as "games/JSW48"
  FolderGameMaker make = nullptr;
};

// The game classes a catalogue is built from.
struct CatalogueRows {
  std::vector<FixedGameMaker> fixed_games;
  std::vector<FolderGameRow> folder_games;
};

template <class G>
std::shared_ptr<Game> MakeFixedGame() {
  return std::make_shared<G>();
}

template <class G>
std::shared_ptr<Game> MakeFolderGame(const std::string& title, const std::string& snapshot) {
  return std::make_shared<G>(title, snapshot);
}

// The program's own game classes (game_table.cpp): every game module adds its row there.
const CatalogueRows& ProgramCatalogueRows();

// Probes every fixed game, scans every folder in row order and sorts the entries by title, byte by
// byte. Load failures become entries' errors; listing a folder that cannot be read throws the
// file-system error.
std::vector<GameEntry> GetGameEntries(const CatalogueRows& rows);
std::vector<GameEntry> GetGameEntries();

// Makes a probe, runs its Load once and appends the entry (with the Load error, if any).
void AddGameEntry(std::vector<GameEntry>& catalogue, GameFactory factory);

// Appends one entry per file of the folder whose extension is exactly ".sna"; the entry's title is
// the file name without the extension and its snapshot is "<folder name>/<file name>".
void ScanSnapshotFolder(std::vector<GameEntry>& catalogue, const std::string& folder, FolderGameMaker make);
