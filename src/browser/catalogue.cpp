// Building the game catalogue: probing each game once, scanning the engine folders, and letting the
// fixed games claim snapshot files of any name.
#include "browser/catalogue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/data_files.h"
#include "framework/game.h"
#include "machine/snapshot.h"
#include "machine/z80.h"

namespace fs = std::filesystem;

SnapshotProbe::SnapshotProbe(std::vector<uint8_t> bytes, std::string name)
    : bytes_(std::move(bytes)), name_(std::move(name)) {}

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
    // The extension starts at the last dot: "X.SNA" is not a snapshot of ours, and a file named
    // ".sna" is one with an empty title.
    std::string name = file.filename().string();
    if (!SnapshotFormatOf(name)) continue;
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

// A data file's existence, as the browser will judge it.
bool InDataFolders(const std::string& relative) { return FindDataFile(relative) != fs::path(relative); }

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
    if (!SnapshotFormatOf(name)) continue;
    const std::string stem = name.substr(0, name.rfind('.'));
    if (std::find(titles.begin(), titles.end(), stem) != titles.end()) continue;  // a title's own file
    files.push_back(file);
  }
  // Earlier data folders already hide later ones' files of the same name; the order of the rest
  // should not depend on how a file system lists a folder.
  std::stable_sort(files.begin(), files.end(),
                   [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });

  for (const fs::path& file : files) {
    std::vector<size_t> open_rows;
    for (size_t row = 0; row < state.size(); ++row) {
      if (state[row] != Claim::kDone) open_rows.push_back(row);
    }
    if (open_rows.empty()) break;
    const std::string name = file.filename().string();
    std::vector<uint8_t> bytes;
    try {
      bytes = ReadFile(file, kMaxSnapshotFileSize + 1);  // a larger file is refused unread
    } catch (const std::exception&) {
      continue;  // a file that cannot be read is nobody's game
    }
    SnapshotProbe probe(std::move(bytes), name);
    const ClaimAttempt attempt = OfferSnapshot(rows, open_rows, probe, name);
    const std::optional<size_t> row = attempt.claimed ? attempt.claimed : attempt.matched;
    if (!row || (!attempt.claimed && state[*row] == Claim::kNearly)) continue;
    GameEntry& entry = catalogue[first_fixed_entry + *row];
    entry.snapshot = fs::path(name);
    entry.factory = FactoryFor(rows.fixed_games[*row].make, name);
    entry.error = attempt.claimed ? std::string() : attempt.matched_error;
    entry.tooltip = file.string();
    state[*row] = attempt.claimed ? Claim::kDone : Claim::kNearly;
  }
}

std::vector<GameEntry> GetGameEntries(const CatalogueRows& rows) {
  std::vector<GameEntry> catalogue;
  for (const FixedGameRow& row : rows.fixed_games) AddGameEntry(catalogue, FactoryFor(row.make, {}));
  ClaimLooseSnapshots(catalogue, 0, rows);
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
  if (!SnapshotFormatOf(name)) return {std::nullopt, name + " is not a .sna, .z80 or .szx snapshot"};
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadFile(file, kMaxSnapshotFileSize + 1);  // a larger file is refused unread
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
  SnapshotProbe probe(std::move(bytes), name);
  if (!probe.Image(SnapshotMachine::k48K) && !probe.Image(SnapshotMachine::k128K)) {
    // Both machines refuse it for the same reason, or each for being the other's kind of file.
    std::string reason = probe.Error(SnapshotMachine::k48K);
    if (size_t other = reason.find("; this game needs"); other != std::string::npos) {
      reason = reason.substr(0, other) + "; Mosaica's games need a 48K or 128K one";
    }
    return {std::nullopt, reason};
  }
  std::vector<size_t> all_rows(rows.fixed_games.size());
  for (size_t row = 0; row < all_rows.size(); ++row) all_rows[row] = row;
  const std::string snapshot = fs::absolute(file).lexically_normal().string();
  const ClaimAttempt attempt = OfferSnapshot(rows, all_rows, probe, snapshot);
  if (!attempt.claimed) {
    if (attempt.matched) return {std::nullopt, attempt.matched_error};
    return {std::nullopt, name + " is not a snapshot of a game Mosaica knows"};
  }
  const FixedGameRow& row = rows.fixed_games[*attempt.claimed];
  std::shared_ptr<Game> game = row.make(snapshot);
  return {GameEntry{game->title, fs::path(snapshot), FactoryFor(row.make, snapshot), {}, snapshot}, {}};
}

DroppedSnapshot ClaimDroppedSnapshot(const fs::path& file) {
  return ClaimDroppedSnapshot(ProgramCatalogueRows(), file);
}
