// Building the game catalogue: probing each game once, scanning the engine folders, and letting the
// fixed games claim snapshot files of any name.
#include "browser/catalogue.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

#include "app/data_files.h"
#include "framework/game.h"
#include "learn/learning_game.h"
#include "machine/snapshot.h"
#include "machine/tape_files.h"
#include "machine/z80.h"

namespace fs = std::filesystem;

SnapshotProbe::SnapshotProbe(std::vector<uint8_t> bytes, std::string name)
    : bytes_(std::move(bytes)), name_(std::move(name)) {}

SnapshotProbe::SnapshotProbe(SnapshotMachine machine, std::vector<uint8_t> image) {
  for (SnapshotMachine m : {SnapshotMachine::k48K, SnapshotMachine::k128K}) {
    Decoded& decoded = decoded_[m == SnapshotMachine::k48K ? 0 : 1];
    decoded.tried = true;
    if (m == machine) {
      decoded.image = std::move(image);
    } else {
      decoded.error = "not this machine's memory";
    }
  }
}

SnapshotProbe::Decoded& SnapshotProbe::Decode(SnapshotMachine machine) {
  Decoded& decoded = decoded_[machine == SnapshotMachine::k48K ? 0 : 1];
  if (decoded.tried) return decoded;
  decoded.tried = true;
  const std::vector<uint8_t> rom(machine == SnapshotMachine::k48K ? kPageSize : kRom128Size, 0);
  Z80Cpu cpu{};
  uint8_t paging = 0;
  try {
    LoadSnapshotImage(machine, rom, bytes_, name_, decoded.image, cpu, paging);
  } catch (const std::exception& e) {
    decoded.image.clear();
    decoded.error = e.what();
  }
  return decoded;
}

const std::vector<uint8_t>* SnapshotProbe::Image(SnapshotMachine machine) {
  Decoded& decoded = Decode(machine);
  return decoded.error.empty() ? &decoded.image : nullptr;
}

const std::string& SnapshotProbe::Error(SnapshotMachine machine) { return Decode(machine).error; }

bool HooksMatch(std::span<const uint8_t> image, const ModuleTables& tables) {
  for (const HookSpec& hook : tables.hooks) {
    if (hook.address < kPageSize || hook.address >= image.size()) continue;  // the ROM is not the file's
    uint8_t byte = image[hook.address];
    for (const Poke& poke : tables.load_writes) {
      if (poke.address == hook.address) byte = poke.value;
    }
    if (byte != hook.opcode) return false;
  }
  return true;
}

std::function<bool(std::span<const uint8_t>)> ModuleCodeInPlace(SnapshotMachine machine) {
  return [machine](std::span<const uint8_t> image) {
    SnapshotProbe probe(machine, std::vector<uint8_t>(image.begin(), image.end()));
    for (const FixedGameRow& row : ProgramCatalogueRows().fixed_games) {
      if (row.quick_check && row.quick_check(probe)) return true;
    }
    return false;
  };
}

bool NeedsSpectrum128(const Game& game) { return dynamic_cast<const Spectrum128*>(&game) != nullptr; }

void AddGameEntry(std::vector<GameEntry>& catalogue, GameFactory factory) {
  std::shared_ptr<Game> probe = factory();
  std::string error, tooltip;
  fs::path tape;
  try {
    probe->Load();
  } catch (const TapeNotLoaded& e) {
    tape = e.tape;  // loaded when chosen, never while the catalogue is built
    tooltip = std::string(kTapeToLoad) + "\n" + tape.string();
  } catch (const std::exception& e) {
    error = e.what();
  }
  catalogue.push_back({probe->title,
                       fs::path(probe->snapshot_name),
                       std::move(factory),
                       std::move(error),
                       std::move(tooltip),
                       tape,
                       {},
                       false});
  // The probe goes here, with any worker threads its Load made; the game the user plays is made
  // by a fresh call of the factory.
}

void ScanSnapshotFolder(std::vector<GameEntry>& catalogue, const std::string& folder, FolderGameMaker make) {
  for (const fs::path& file : ListDataFiles(folder)) {
    // The extension starts at the last dot: "X.SNA" is not a snapshot of ours, and a file named
    // ".sna" is one with an empty title.
    std::string name = file.filename().string();
    if (!SnapshotFormatOf(name) && !TapeFormatOf(name)) continue;
    std::string title = name.substr(0, name.rfind('.'));
    std::string snapshot = (file.parent_path().filename() / file.filename()).generic_string();
    AddGameEntry(catalogue, [make, title, snapshot] { return make(title, snapshot); });
  }
}

namespace {

// What offering one file to some fixed games found.
struct ClaimAttempt {
  std::optional<size_t> claimed;  // the row whose Load succeeded
  std::optional<size_t> matched;  // the first row whose quick check passed but whose Load failed
  std::string matched_error;
};

ClaimAttempt OfferSnapshot(const CatalogueRows& rows, std::span<const size_t> open_rows, SnapshotProbe& probe,
                           const std::string& snapshot) {
  ClaimAttempt attempt;
  for (size_t row : open_rows) {
    const FixedGameRow& fixed = rows.fixed_games[row];
    if (fixed.quick_check && !fixed.quick_check(probe)) continue;
    try {
      fixed.make(snapshot)->Load();
      attempt.claimed = row;
      return attempt;
    } catch (const std::exception& e) {
      if (fixed.quick_check && !attempt.matched) {
        attempt.matched = row;
        attempt.matched_error = e.what();
      }
    }
  }
  return attempt;
}

GameFactory FactoryFor(FixedGameMaker make, const std::string& snapshot) {
  return [make, snapshot] { return make(snapshot); };
}

// Why the file loads on neither machine, or nothing when it loads on one: both refuse it for the
// same reason, or each for being the other's kind of file.
std::optional<std::string> UnloadableReason(SnapshotProbe& probe) {
  if (probe.Image(SnapshotMachine::k48K) || probe.Image(SnapshotMachine::k128K)) return std::nullopt;
  std::string reason = probe.Error(SnapshotMachine::k48K);
  if (size_t other = reason.find("; this game needs"); other != std::string::npos) {
    reason = reason.substr(0, other) + "; Mosaica's games need a 48K or 128K one";
  }
  return reason;
}

// The entry of a snapshot no module claims.
GameEntry LearnedEntry(const std::string& title, const std::string& snapshot, const fs::path& file) {
  GameEntry entry{title,
                  fs::path(snapshot),
                  [title, snapshot] { return std::make_shared<LearningGame>(title, snapshot); },
                  {},
                  std::string(kLearnedTooltip) + "\n" + file.string(),
                  {},
                  {},
                  true};
  return entry;
}

// A data file's existence, as the browser will judge it.
bool InDataFolders(const std::string& relative) { return FindDataFile(relative) != fs::path(relative); }

// A tape listed by its own name, its game known only from the state it left once loaded: made by
// the fixed game that claims that state. `tape` is set while it is not loaded yet.
GameEntry LooseTapeEntry(const CatalogueRows& rows, const fs::path& file, const fs::path& snapshot) {
  const std::string name = file.filename().string();
  GameFactory factory = [rows, file]() -> std::shared_ptr<Game> {
    DroppedSnapshot dropped = ClaimDroppedSnapshot(rows, file);
    if (!dropped.entry) throw std::runtime_error(dropped.reason);
    if (!dropped.entry->tape.empty()) throw TapeNotLoaded(file, file.filename().string());
    return dropped.entry->factory();
  };
  std::optional<fs::path> kept;
  try {
    kept = LoadedTapeState(file, name);
  } catch (const std::exception&) {
    // unreadable now: the error comes when it is chosen
  }
  GameEntry entry{name.substr(0, name.rfind('.')),
                  snapshot,
                  std::move(factory),
                  {},
                  kept ? file.string() : std::string(kTapeToLoad) + "\n" + file.string(),
                  kept ? fs::path() : file,
                  {},
                  false};
  // Loaded, and no module's: learned as it is played, among the other games.
  if (kept) {
    const DroppedSnapshot dropped = ClaimDroppedSnapshot(rows, file);
    if (dropped.entry && dropped.entry->learned) {
      entry.folder = kOtherGamesFolder;
      entry.learned = true;
      entry.tooltip = std::string(kLearnedTooltip) + "\n" + file.string();
    }
  }
  return entry;
}

}  // namespace

void ClaimLooseSnapshots(std::vector<GameEntry>& catalogue, size_t first_fixed_entry, const CatalogueRows& rows) {
  enum class Claim { kOpen, kNearly, kDone };
  std::vector<Claim> state(rows.fixed_games.size(), Claim::kOpen);
  std::vector<std::string> titles;
  for (size_t row = 0; row < rows.fixed_games.size(); ++row) {
    const GameEntry& entry = catalogue[first_fixed_entry + row];
    titles.push_back(entry.title);
    if (InDataFolders("games/" + entry.snapshot.generic_string())) state[row] = Claim::kDone;  // the exact name wins
  }

  std::vector<fs::path> files;
  for (const fs::path& file : ListDataFiles("games")) {
    const std::string name = file.filename().string();
    if (!SnapshotFormatOf(name) && !TapeFormatOf(name)) continue;
    const std::string stem = name.substr(0, name.rfind('.'));
    if (std::find(titles.begin(), titles.end(), stem) != titles.end()) continue;  // a title's own file
    files.push_back(file);
  }
  // Earlier data folders already hide later ones' files of the same name; the order of the rest
  // should not depend on how a file system lists a folder.
  std::stable_sort(files.begin(), files.end(),
                   [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });

  std::vector<fs::path> loose_tapes;
  for (const fs::path& file : files) {
    std::vector<size_t> open_rows;
    for (size_t row = 0; row < state.size(); ++row) {
      if (state[row] != Claim::kDone) open_rows.push_back(row);
    }
    const std::string name = file.filename().string();
    // A tape is offered as the state it left when it was loaded; one not loaded yet is shown as
    // such, to be loaded when chosen.
    std::string decoded_as = name;
    fs::path read_from = file;
    if (TapeFormatOf(name)) {
      std::optional<fs::path> cache;
      try {
        cache = LoadedTapeState(file, name);
      } catch (const std::exception&) {
        continue;  // a file that cannot be read is nobody's game
      }
      // A tape no fixed game takes here is listed by its own name (loaded when chosen, if not yet).
      if (!cache || open_rows.empty()) {
        loose_tapes.push_back(file);
        continue;
      }
      read_from = *cache;
      decoded_as = cache->filename().string();
    }
    if (open_rows.empty()) continue;
    std::vector<uint8_t> bytes;
    try {
      bytes = ReadFile(read_from, kMaxSnapshotFileSize + 1);  // a larger file is refused unread
    } catch (const std::exception& e) {
      std::cerr << e.what() << '\n';
      continue;  // a file that cannot be read is nobody's game
    }
    SnapshotProbe probe(std::move(bytes), decoded_as);
    const ClaimAttempt attempt = OfferSnapshot(rows, open_rows, probe, name);
    const std::optional<size_t> row = attempt.claimed ? attempt.claimed : attempt.matched;
    if (!attempt.claimed && TapeFormatOf(name)) loose_tapes.push_back(file);
    if (!row) {
      // Left out (a tape is listed by its own name); a snapshot that loads on neither machine
      // (damaged, too slow to decode, another machine's) says why. The probe and every game's
      // Load share one decoding of it.
      if (const std::optional<std::string> reason = UnloadableReason(probe); reason && !TapeFormatOf(name)) {
        std::cerr << *reason << '\n';
      }
      continue;
    }
    if (!attempt.claimed && state[*row] == Claim::kNearly) continue;
    GameEntry& entry = catalogue[first_fixed_entry + *row];
    entry.snapshot = fs::path(name);
    entry.factory = FactoryFor(rows.fixed_games[*row].make, name);
    entry.error = attempt.claimed ? std::string() : attempt.matched_error;
    entry.tooltip = file.string();
    state[*row] = attempt.claimed ? Claim::kDone : Claim::kNearly;
  }
  for (const fs::path& file : loose_tapes) catalogue.push_back(LooseTapeEntry(rows, file, file.filename()));
}

void AddOtherGames(std::vector<GameEntry>& catalogue) {
  std::vector<fs::path> files;
  for (const fs::path& file : ListDataFiles("games")) {
    const std::string name = file.filename().string();
    if (!SnapshotFormatOf(name)) continue;
    // A module's file: its title's own (whatever the extension) or one it claimed.
    const std::string stem = name.substr(0, name.rfind('.'));
    const bool taken = std::any_of(catalogue.begin(), catalogue.end(), [&](const GameEntry& entry) {
      return entry.snapshot == fs::path(name) || entry.title == stem;
    });
    if (!taken) files.push_back(file);
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    GameEntry entry = LearnedEntry(name.substr(0, name.rfind('.')), name, file);
    entry.folder = kOtherGamesFolder;
    try {
      entry.factory()->Load();
    } catch (const std::exception& e) {
      entry.error = e.what();
    }
    catalogue.push_back(std::move(entry));
  }
}

std::vector<GameEntry> GetGameEntries(const CatalogueRows& rows) {
  std::vector<GameEntry> catalogue;
  for (const FixedGameRow& row : rows.fixed_games) AddGameEntry(catalogue, FactoryFor(row.make, {}));
  ClaimLooseSnapshots(catalogue, 0, rows);
  AddOtherGames(catalogue);
  for (const FolderGameRow& row : rows.folder_games) ScanSnapshotFolder(catalogue, row.folder, row.make);
  // std::string compares as unsigned bytes, so "Z" sorts before "a" and a title before its
  // longer continuations.
  std::stable_sort(catalogue.begin(), catalogue.end(),
                   [](const GameEntry& a, const GameEntry& b) { return a.title < b.title; });
  return catalogue;
}

std::vector<GameEntry> GetGameEntries() { return GetGameEntries(ProgramCatalogueRows()); }

DroppedSnapshot ClaimDroppedSnapshot(const CatalogueRows& rows, const fs::path& file) {
  const std::string name = file.filename().string();
  const bool tape = TapeFormatOf(name).has_value();
  if (!SnapshotFormatOf(name) && !tape) {
    return {std::nullopt, name + " is not a .sna, .z80 or .szx snapshot, nor a .tap, .tzx, .pzx or .csw tape"};
  }
  const std::string snapshot = fs::absolute(file).lexically_normal().string();
  std::vector<uint8_t> bytes;
  std::string decoded_as = name;
  try {
    fs::path read_from = file;
    if (tape) {
      const std::optional<fs::path> cache = LoadedTapeState(file, name);
      if (!cache) return {LooseTapeEntry(rows, fs::path(snapshot), fs::path(snapshot)), {}};
      read_from = *cache;
      decoded_as = cache->filename().string();
    }
    bytes = ReadFile(read_from, kMaxSnapshotFileSize + 1);  // a larger file is refused unread
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
  SnapshotProbe probe(std::move(bytes), decoded_as);
  if (const std::optional<std::string> reason = UnloadableReason(probe)) return {std::nullopt, *reason};
  std::vector<size_t> all_rows(rows.fixed_games.size());
  for (size_t row = 0; row < all_rows.size(); ++row) all_rows[row] = row;
  const ClaimAttempt attempt = OfferSnapshot(rows, all_rows, probe, snapshot);
  if (!attempt.claimed) {
    if (attempt.matched) return {std::nullopt, attempt.matched_error};
    // A 48K snapshot no module claims is learned as it is played.
    // So is a loaded tape's state.
    if (probe.Image(SnapshotMachine::k48K)) return {LearnedEntry(file.stem().string(), snapshot, snapshot), {}};
    return {std::nullopt, name + (tape ? " is not a tape" : " is not a snapshot") + " of a game Mosaica knows"};
  }
  const FixedGameRow& row = rows.fixed_games[*attempt.claimed];
  std::shared_ptr<Game> game = row.make(snapshot);
  return {GameEntry{game->title, fs::path(snapshot), FactoryFor(row.make, snapshot), {}, snapshot, {}, {}, false}, {}};
}

DroppedSnapshot ClaimDroppedSnapshot(const fs::path& file) {
  return ClaimDroppedSnapshot(ProgramCatalogueRows(), file);
}
