// How long building the catalogue takes with 200 snapshot files of no known game in "games" (100
// .sna, 50 .z80 and 50 .szx, written by libspectrum), against the catalogue of the same program
// with an empty "games" folder, built in the same run. Every file is offered to the fixed games, so
// this is the cost of recognising games by content. Run it on one core: taskset -c 0.
#include <libspectrum.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "browser/catalogue.h"
#include "library_snapshot.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const uint8_t* bytes, size_t size) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

double MedianMs(int rounds, size_t& entries) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    entries = GetGameEntries().size();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  // A per-user data folder of our own, however the documents folder is looked up.
  std::string pattern = (fs::temp_directory_path() / "mosaica-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path home = pattern;
  fs::create_directories(home / "config");
  std::ofstream(home / "config" / "user-dirs.dirs")
      << "XDG_DOCUMENTS_DIR=\"" << (home / "Documents").string() << "\"\n";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
  const fs::path games = home / "Documents" / "Mosaica" / "games";
  fs::create_directories(games);
  if (DataFolders().empty() || DataFolders().front() != home / "Documents" / "Mosaica") {
    std::printf("catalogue_bench: the per-user folder is not the bench's own\n");
    return 1;
  }

  constexpr int kRounds = 7;
  size_t reference_entries = 0;
  const double reference = MedianMs(kRounds, reference_entries);

  libspectrum_init();
  std::mt19937 random(2024);
  std::vector<uint8_t> sna(49179);
  for (int i = 0; i < 200; ++i) {
    const std::string name = "Unrelated game " + std::to_string(i);
    if (i < 100) {
      for (uint8_t& byte : sna) byte = static_cast<uint8_t>(random());
      Write(games / (name + ".sna"), sna.data(), sna.size());
    } else {
      const bool szx = i >= 150;
      std::vector<uint8_t> bytes =
          LibrarySnapshot(szx ? LIBSPECTRUM_ID_SNAPSHOT_SZX : LIBSPECTRUM_ID_SNAPSHOT_Z80, i % 2 == 1, random);
      Write(games / (name + (szx ? ".szx" : ".z80")), bytes.data(), bytes.size());
    }
  }
  const size_t listed = ListDataFiles("games").size();
  size_t entries = 0;
  const double with_files = MedianMs(kRounds, entries);
  fs::remove_all(home);

  // The workload must be what it says: 200 files more to look at, and none of them a game.
  if (listed < 200 || entries != reference_entries) {
    std::printf("catalogue_bench: workload broken (%zu files listed, %zu entries against %zu)\n", listed, entries,
                reference_entries);
    return 1;
  }
  std::printf("catalogue, empty games folder:        %8.1f ms (median of %d)\n", reference, kRounds);
  std::printf("catalogue, 200 unrelated snapshots:   %8.1f ms (median of %d)\n", with_files, kRounds);
  std::printf("probing cost: %.1f ms in all, %.0f us a file; ratio %.2f\n", with_files - reference,
              (with_files - reference) * 1000.0 / 200.0, with_files / reference);
  return 0;
}
