// What the guard in front of libspectrum costs: a .z80 or .szx file loaded through
// LoadSnapshotImage (the checks, the decode in a child process, the checks of what comes back),
// against libspectrum reading the same bytes in this process with nothing around it, measured in the
// same run; the same file loaded again (decoded once, kept); and the refusal of each hostile file
// the tests keep and of two 2 GB bombs. Run it on one core: taskset -c 0.
#include <libspectrum.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "library_snapshot.h"
#include "machine/snapshot.h"
#include "support/packing.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double MedianUs(int rounds, const std::function<void()>& run) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void DirectRead(const std::vector<uint8_t>& file, libspectrum_id_t type) {
  libspectrum_snap* snap = libspectrum_snap_alloc();
  if (libspectrum_snap_read(snap, file.data(), file.size(), type, nullptr) != LIBSPECTRUM_ERROR_NONE) {
    throw std::runtime_error("the reference read failed");
  }
  libspectrum_snap_free(snap);
}

}  // namespace

int main() {
  libspectrum_init();
  std::mt19937 random(25);
  constexpr int kRounds = 51;
  struct Case {
    const char* what;
    libspectrum_id_t type;
    bool is_128k;
  };
  const Case cases[] = {{"48K .z80", LIBSPECTRUM_ID_SNAPSHOT_Z80, false},
                        {"128K .z80", LIBSPECTRUM_ID_SNAPSHOT_Z80, true},
                        {"48K .szx", LIBSPECTRUM_ID_SNAPSHOT_SZX, false},
                        {"128K .szx", LIBSPECTRUM_ID_SNAPSHOT_SZX, true}};
  std::printf("%-10s %12s %12s %8s %12s\n", "file", "library", "guarded", "ratio", "kept");
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = LibrarySnapshot(c.type, c.is_128k, random);
    const std::string name = c.type == LIBSPECTRUM_ID_SNAPSHOT_Z80 ? "bench.z80" : "bench.szx";
    const SnapshotMachine machine = c.is_128k ? SnapshotMachine::k128K : SnapshotMachine::k48K;
    const std::vector<uint8_t> rom(c.is_128k ? kRom128Size : kPageSize, 0);
    std::vector<uint8_t> image;
    Z80Cpu cpu{};
    uint8_t paging = 0;
    const double reference = MedianUs(kRounds, [&] { DirectRead(file, c.type); });
    const double guarded = MedianUs(kRounds, [&] {
      ForgetDecodedSnapshots();
      LoadSnapshotImage(machine, rom, file, name, image, cpu, paging);
    });
    const double kept = MedianUs(kRounds, [&] { LoadSnapshotImage(machine, rom, file, name, image, cpu, paging); });
    std::printf("%-10s %9.0f us %9.0f us %8.2f %9.0f us\n", c.what, reference, guarded, guarded / reference, kept);
  }

  std::printf("\nrefusals (median of %d, each read afresh):\n", kRounds);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> hostile;
  for (const fs::path& path : fs::directory_iterator(fs::path(MOSAICA_SOURCE_DIR) / "tests/machine/fixtures/hostile")) {
    std::ifstream in(path, std::ios::binary);
    hostile.emplace_back(path.filename().string(), std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }
  std::sort(hostile.begin(), hostile.end());
  hostile.emplace_back("bomb.z80 (gzip of 2 GB)", packing::ZerosBomb(2048, true));
  for (const auto& [name, file] : hostile) {
    const std::string file_name = name.substr(0, name.find(' '));
    std::string error;
    const double us = MedianUs(kRounds, [&] {
      ForgetDecodedSnapshots();
      std::vector<uint8_t> image;
      Z80Cpu cpu{};
      uint8_t paging = 0;
      try {
        LoadSnapshotImage(SnapshotMachine::k48K, std::vector<uint8_t>(kPageSize), file, file_name, image, cpu, paging);
        error = "loaded";
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
    });
    std::printf("%9.0f us  %s\n", us, error.c_str());
  }
  return 0;
}
