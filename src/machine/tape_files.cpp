// The cache of loaded tapes and the machines' reading of snapshot names that are tapes.
#include "machine/tape_files.h"

#include <nettle/sha2.h>

#include <cstdio>

#include "app/data_files.h"
#include "app/replace_file.h"
#include "machine/snapshot.h"
#include "machine/snapshot_write.h"
#include "machine/spectrum_files.h"

namespace fs = std::filesystem;

TapeNotLoaded::TapeNotLoaded(fs::path tape_file, const std::string& name)
    : std::runtime_error(name + " is a tape that has not been loaded yet"), tape(std::move(tape_file)) {}

std::string Sha256Hex(std::span<const uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string hex;
  for (uint8_t b : digest) {
    char two[3];
    // Room for two digits and the terminating null; %02x keeps the leading zero, so byte 0x0A adds
    // "0a" and the text is always 64 digits long.
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

std::vector<uint8_t> ReadTapeFile(const fs::path& tape, const std::string& name) {
  std::vector<uint8_t> bytes = ReadFile(tape, kMaxTapeFileSize + 1);
  // DecodeTape checks the size before it decodes, so with this many bytes it always throws and the
  // oversized vector is never returned.
  if (bytes.size() > kMaxTapeFileSize) DecodeTape(bytes, name);  // throws its size message
  return bytes;
}

fs::path TapeCachePath(std::span<const uint8_t> tape_file) {
  const std::optional<fs::path> folder = UserDataFolder();
  if (!folder) throw std::runtime_error("no per-user folder to keep loaded tapes in");
  // The name comes from the tape's contents alone: a renamed or moved tape still finds its state,
  // and a changed one gets a new entry.
  return *folder / "cache" / (Sha256Hex(tape_file) + ".szx");
}

std::optional<fs::path> LoadedTapeState(const fs::path& tape, const std::string& name) {
  const fs::path cache = TapeCachePath(ReadTapeFile(tape, name));
  std::error_code error;
  // With the error_code overload, a path that cannot be examined counts as not loaded instead of
  // throwing.
  if (!fs::is_regular_file(cache, error)) return std::nullopt;
  return cache;
}

SnapshotFileBytes ReadSnapshotFileBytes(const std::string& snapshot_name) {
  const fs::path path = SnapshotFilePath(snapshot_name);
  const std::string name = SnapshotDisplayName(snapshot_name);
  if (!TapeFormatOf(name)) return {ReadFile(path, kMaxSnapshotFileSize + 1), name};
  const std::optional<fs::path> cache = LoadedTapeState(path, name);
  if (!cache) throw TapeNotLoaded(path, name);
  // The cache file's own name goes back, because its .szx ending tells the format of these bytes;
  // the tape's name would not.
  return {ReadFile(*cache, kMaxSnapshotFileSize + 1), cache->filename().string()};
}

TapeLoad StartTapeLoad(const fs::path& tape, const std::string& name, bool needs_128k) {
  const std::vector<uint8_t> bytes = ReadTapeFile(tape, name);
  TapeImage image = DecodeTape(bytes, name);
  const bool is128 = needs_128k || image.for_128k;
  const char* rom_name = is128 ? "128.rom" : "48.rom";
  const fs::path rom_path = FindDataFile(rom_name);
  // The bare name coming back unchanged is taken to mean that no such ROM was found.
  if (rom_path == fs::path(rom_name)) {
    throw std::runtime_error(name + " needs " + rom_name + ": the Sinclair ROMs come with scripts/get-roms");
  }
  const std::vector<uint8_t> rom = ReadFile(rom_path, is128 ? kRom128Size + 1 : kPageSize);
  TapeLoad load;
  load.loader =
      std::make_unique<TapeLoader>(std::move(image), is128 ? SnapshotMachine::k128K : SnapshotMachine::k48K, rom, name);
  load.tape = tape;
  // Hashes the same bytes that were decoded, so the state is filed under what was really loaded
  // even if the file changes meanwhile.
  load.cache = TapeCachePath(bytes);
  load.name = name;
  return load;
}

void WriteLoadedTape(const TapeLoad& load, const fs::path& file) {
  const TapeLoader& loader = *load.loader;
  // The loader must have finished: Run puts the ROM bytes under its hooks back only once it is
  // done, and until then Image() still holds the hook opcodes.
  const std::vector<uint8_t> szx = EncodeSzxSnapshot(loader.Machine(), loader.Image(), loader.Cpu(), loader.Paging());
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) throw std::runtime_error("cannot make " + file.parent_path().string() + ": " + error.message());
  ReplaceFile(file, [&](std::FILE* out) {
    if (std::fwrite(szx.data(), 1, szx.size(), out) != szx.size()) {
      throw std::runtime_error("cannot write " + file.string());
    }
  });
}

void KeepLoadedTape(const TapeLoad& load) { WriteLoadedTape(load, load.cache); }

void RunTapeLoad(TapeLoad& load, std::function<bool(std::span<const uint8_t>)> code_in_place) {
  load.loader->code_in_place = std::move(code_in_place);
  // Run returns false after 500 unfinished frames, about ten seconds of Spectrum time, and picks
  // up where it left off. The loop cannot go on forever, since Run throws once its frame limit is
  // reached.
  while (!load.loader->Run(500)) {
  }
}

void LoadTapeNow(const fs::path& tape, const std::string& name, bool needs_128k,
                 std::function<bool(std::span<const uint8_t>)> code_in_place) {
  // A load that fails throws before KeepLoadedTape, so no state is cached and a later attempt
  // starts afresh.
  TapeLoad load = StartTapeLoad(tape, name, needs_128k);
  RunTapeLoad(load, std::move(code_in_place));
  KeepLoadedTape(load);
}
