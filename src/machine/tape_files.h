// Tapes as the machines' snapshot files: a tape once loaded is kept as the machine state it left,
// an .szx file in the per-user folder's "cache" named by the SHA-256 of the tape file, and a game
// whose file is a tape loads that state as it would a snapshot. Loading a tape into that cache is
// started here (StartTapeLoad) and kept here (KeepLoadedTape); the user's tape is only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/tape_loader.h"

// Thrown when a game is loaded from a tape whose machine state is not in the cache yet: the
// shell then loads the tape and tries again.
class TapeNotLoaded : public std::runtime_error {
 public:
  TapeNotLoaded(std::filesystem::path tape_file, const std::string& name);
  std::filesystem::path tape;  // the tape file
};

// The SHA-256 of the bytes, as 64 small hex digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

// The tape file's bytes; "missing <file name>" as ReadFile, and the tape's size message for a
// file over kMaxTapeFileSize (read no further than one byte past it).
std::vector<uint8_t> ReadTapeFile(const std::filesystem::path& tape, const std::string& name);

// Where the machine state of a tape with these bytes is kept: "cache/<sha256>.szx" in the
// per-user folder. Throws std::runtime_error when there is no per-user folder.
std::filesystem::path TapeCachePath(std::span<const uint8_t> tape_file);

// The kept state of that tape file, when it has one.
std::optional<std::filesystem::path> LoadedTapeState(const std::filesystem::path& tape, const std::string& name);

// What a machine decodes for a snapshot name ("games/" relative or absolute, see SnapshotFilePath):
// a snapshot file as it is; for a tape, its kept state (named by the cache file's name, an .szx).
// Throws TapeNotLoaded for a tape without one.
struct SnapshotFileBytes {
  std::vector<uint8_t> bytes;
  std::string name;  // the name its format is told by and messages use
};
SnapshotFileBytes ReadSnapshotFileBytes(const std::string& snapshot_name);

// A tape being loaded: the loader and where its state will be kept.
struct TapeLoad {
  std::unique_ptr<TapeLoader> loader;
  std::filesystem::path tape;
  std::filesystem::path cache;
  std::string name;
};

// Reads and decodes the tape and the ROM of the machine it loads on: the 128K one when
// `needs_128k` (the game's module needs it) or the tape says so, else the 48K one. Throws the
// tape's errors, or "<name> needs 128.rom: the Sinclair ROMs come with scripts/get-roms" when
// the 128K ROM is missing (48.rom likewise).
TapeLoad StartTapeLoad(const std::filesystem::path& tape, const std::string& name, bool needs_128k);

// Writes the finished loader's machine state as an .szx to `file` (through a temporary file
// renamed into place, its folder made when missing).
void WriteLoadedTape(const TapeLoad& load, const std::filesystem::path& file);
// WriteLoadedTape to the load's cache file.
void KeepLoadedTape(const TapeLoad& load);

// Runs a started load to its end without a window (`code_in_place` as TapeLoader's).
void RunTapeLoad(TapeLoad& load, std::function<bool(std::span<const uint8_t>)> code_in_place);

// StartTapeLoad, running it to the end and KeepLoadedTape: a tape loaded without a window.
void LoadTapeNow(const std::filesystem::path& tape, const std::string& name, bool needs_128k,
                 std::function<bool(std::span<const uint8_t>)> code_in_place);
