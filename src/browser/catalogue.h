// The game catalogue: every game the program can map, each with a factory, probed once so that the
// browser can grey out the games whose snapshot or ROM is missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/move_function.h"
#include "machine/snapshot.h"
#include "machine/spectrum_128.h"
#include "modules/module_data.h"

class Game;

// Makes a new, not yet loaded instance of one game; callable any number of times.
using GameFactory = MoveFunction<std::shared_ptr<Game>()>;

struct GameEntry {
  std::string title;               // the Game's title
  std::filesystem::path snapshot;  // relative to the data folder "games", "/" separated
  GameFactory factory;
  std::string error;    // empty when playable, else why not ("missing X.sna")
  std::string tooltip;  // the file found for a game under a name of the user's own; for a greyed game
                        // (set by the browser) the error, then the snapshot's path (for a missing
                        // one, where it belongs)
  // A tape not loaded yet: it is loaded when the game is chosen, and the factory then makes the
  // game from its kept state. Empty for every other game.
  std::filesystem::path tape;
  std::filesystem::path folder;  // the browser folder it is listed in; empty: its snapshot's folder
  bool learned = false;          // no module: the map is learned as it is played (LearningGame)
};

// The check a tape's loading stops at as soon as it holds: some fixed game's code hooks find
// their opcodes in the loading machine's memory (48K: the address space; 128K: the banks).
std::function<bool(std::span<const uint8_t>)> ModuleCodeInPlace(SnapshotMachine machine);

// Whether the game runs on the 128K machine (and a tape of it loads on that one).
bool NeedsSpectrum128(const Game& game);

// What a tape not loaded yet says, on its browser cell and in its tooltip (before the file's path).
inline constexpr const char* kTapeToLoad = "A tape: it is loaded when you choose it.";

// The browser folder of the snapshots in "games" that no module claims.
inline constexpr const char* kOtherGamesFolder = "Other games";
// What the browser's tooltip says of such a game, before the file's path.
inline constexpr const char* kLearnedTooltip = "No module knows this game: its map is learned as you play.";

// A fixed game: one module class with its own title, made with the snapshot it is to load
// (relative to "games", or absolute; empty for the title's own file).
using FixedGameMaker = std::shared_ptr<Game> (*)(const std::string& snapshot);
// A folder game class: one instance per snapshot file found in its folder.
using FolderGameMaker = std::shared_ptr<Game> (*)(const std::string& title, const std::string& snapshot);

// One snapshot file under test for whose game it is: its bytes, read once, and its memory as each
// machine would hold it, decoded once on first use (with an empty ROM: only RAM is looked at).
class SnapshotProbe {
 public:
  SnapshotProbe(std::vector<uint8_t> bytes, std::string name);
  // A machine's memory as it is: the image for that machine, none for the other.
  SnapshotProbe(SnapshotMachine machine, std::vector<uint8_t> image);
  // The memory image, or null when the file does not load on that machine.
  const std::vector<uint8_t>* Image(SnapshotMachine machine);
  // Why the file does not load on that machine (empty when it does).
  const std::string& Error(SnapshotMachine machine);

 private:
  struct Decoded {
    bool tried = false;
    std::vector<uint8_t> image;
    std::string error;
  };
  Decoded& Decode(SnapshotMachine machine);
  std::vector<uint8_t> bytes_;
  std::string name_;
  Decoded decoded_[2];
};

// Rules a file out before the full Load is tried: false when the file cannot be that game's.
using QuickClaimCheck = bool (*)(SnapshotProbe& probe);

struct FixedGameRow {
  FixedGameRow(FixedGameMaker make, QuickClaimCheck quick_check = nullptr) : make(make), quick_check(quick_check) {}
  FixedGameMaker make;
  QuickClaimCheck quick_check;  // none: every file gets the full Load
};

struct FolderGameRow {
  std::string folder;  // relative to a data folder, such as "games/JSW48"
  FolderGameMaker make = nullptr;
};

// The game classes a catalogue is built from.
struct CatalogueRows {
  std::vector<FixedGameRow> fixed_games;
  std::vector<FolderGameRow> folder_games;
};

template <class G>
std::shared_ptr<Game> MakeFixedGame(const std::string& snapshot) {
  return std::make_shared<G>(snapshot);
}

template <class G>
std::shared_ptr<Game> MakeFolderGame(const std::string& title, const std::string& snapshot) {
  return std::make_shared<G>(title, snapshot);
}

// Whether every code hook of the module above the ROM finds its opcode in the image, after the
// module's load-time writes: what the module's Load checks, without loading anything.
bool HooksMatch(std::span<const uint8_t> image, const ModuleTables& tables);

template <class G>
bool ModuleHooksMatch(SnapshotProbe& probe) {
  const SnapshotMachine machine = std::is_base_of_v<Spectrum128, G> ? SnapshotMachine::k128K : SnapshotMachine::k48K;
  const std::vector<uint8_t>* image = probe.Image(machine);
  return image && HooksMatch(*image, G::Tables());
}

// The row of a game module: made from a snapshot path, ruled in or out by its hook table.
template <class G>
FixedGameRow FixedModuleRow() {
  return {MakeFixedGame<G>, ModuleHooksMatch<G>};
}

// The program's own game classes (game_table.cpp): every game module adds its row there.
const CatalogueRows& ProgramCatalogueRows();

// Probes every fixed game, scans every folder in row order, lets the fixed games whose own file is
// missing claim the other snapshots in "games" (ClaimLooseSnapshots), and sorts the entries by
// title, byte by byte. Load failures become entries' errors; listing a folder that cannot be read
// throws the file-system error.
std::vector<GameEntry> GetGameEntries(const CatalogueRows& rows);
std::vector<GameEntry> GetGameEntries();

// Makes a probe, runs its Load once and appends the entry (with the Load error, if any).
void AddGameEntry(std::vector<GameEntry>& catalogue, GameFactory factory);

// Appends one entry per snapshot file of the folder (".sna" exactly, ".z80" or ".szx", see
// SnapshotFormatOf); the entry's title is the file name without the extension and its snapshot is
// "<folder name>/<file name>".
void ScanSnapshotFolder(std::vector<GameEntry>& catalogue, const std::string& folder, FolderGameMaker make);

// The snapshot files directly in "games" whose name is not a fixed game's title plus an extension
// are offered, in name order, to the fixed games whose own file is missing: the first game whose
// Load succeeds on a file claims it, and its entry then loads that file, with a tooltip naming the
// file. A file that a game's quick check accepts but whose Load fails (a missing 128.rom, say)
// gives that game's entry the file and the error, unless another file is claimed outright. Files no
// game claims stay out. The entries of rows.fixed_games are those from `first_fixed_entry` on, in row
// order.
void ClaimLooseSnapshots(std::vector<GameEntry>& catalogue, size_t first_fixed_entry, const CatalogueRows& rows);

// Every snapshot file directly in "games" that no entry loads yet (after ClaimLooseSnapshots): one
// entry each, in name order, in kOtherGamesFolder, its game a LearningGame titled by the file name
// without the extension. A file that does not load keeps its entry, greyed with the reason.
void AddOtherGames(std::vector<GameEntry>& catalogue);

// A file the user handed over (dropped on the window, anywhere on disk): the entry of the first
// fixed game whose Load succeeds on it, loading it by its absolute path; when no module claims a
// 48K snapshot, a LearningGame's entry for it; or why none of that can be.
struct DroppedSnapshot {
  std::optional<GameEntry> entry;
  std::string reason;  // when there is no entry
};
DroppedSnapshot ClaimDroppedSnapshot(const CatalogueRows& rows, const std::filesystem::path& file);
DroppedSnapshot ClaimDroppedSnapshot(const std::filesystem::path& file);
