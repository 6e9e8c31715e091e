// .z80 and .szx snapshots (read through libspectrum): from bytes that end just before an
// unreadable page into either machine, as a file found through the data folders, and as a loose
// file in games/ that the catalogue offers to its games. Byte 0 picks the format (bit 0: .szx), the
// machine (bit 1: 128K) and whether the catalogue is built too (bit 2: it is the slow step, each of
// its games starting its worker threads); the rest is the file. A refusal by the decoder's child process (a
// crash, a hang, runaway memory) is a finding: the checks before it should have stopped the file.
#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "browser/catalogue.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/snapshot_game.h"
#include "machine/snapshot.h"
#include "support/guard_page.h"

namespace {

const std::vector<uint8_t>& Rom(bool is_128k) { return fuzz::TargetRom(is_128k); }

constexpr std::string_view kFormatErrors[] = {
    "{} is not a valid Z80 snapshot: {}", "{} is not a valid SZX snapshot: {}",
    "{} is a {} snapshot; this game needs a 48K one", "{} is a {} snapshot; this game needs a 128K one"};

// A loaded image: the machine's size, its own ROM in place, no paging on a 48K machine.
void CheckImage(bool is_128k, const std::vector<uint8_t>& image, const Z80Cpu& cpu, uint8_t paging) {
  const std::vector<uint8_t>& rom = Rom(is_128k);
  if (is_128k) {
    FUZZ_CHECK(image.size() == kImage128Size);
    FUZZ_CHECK(std::equal(rom.begin(), rom.begin() + kPageSize, image.begin() + kBankTable[8] * kPageSize));
    FUZZ_CHECK(std::equal(rom.begin() + kPageSize, rom.end(), image.begin() + kBankTable[9] * kPageSize));
  } else {
    FUZZ_CHECK(image.size() == kImage48Size);
    FUZZ_CHECK(std::equal(rom.begin(), rom.end(), image.begin()));
    FUZZ_CHECK(paging == 0);
  }
  FUZZ_CHECK(cpu.im <= 3 && cpu.iff1 <= 1 && cpu.iff2 <= 1);
  FUZZ_CHECK(cpu.pending == 0 && cpu.int_line == 0 && cpu.halt_line == 0);
}

// A known error that the checks should have made unnecessary.
void ExpectCheckedError(const std::exception& e) {
  fuzz::ExpectKnownError(e, {kFormatErrors});
  const std::string text = e.what();
  FUZZ_CHECK(text.find("the decoder crashed on it") == std::string::npos);
  FUZZ_CHECK(text.find("decoding it took longer than") == std::string::npos);
  FUZZ_CHECK(text.find("decoding it needs more than") == std::string::npos);
}

// Fixed games of each machine whose own files are missing, so that the catalogue offers them every
// loose snapshot in games/.
template <class Machine>
class LooseGame : public Machine {
 public:
  explicit LooseGame(const std::string& snapshot)
      : Machine(std::is_same_v<Machine, Spectrum48> ? "Loose 48" : "Loose 128", snapshot) {}
  void Load() override { this->LoadSnapshot(this->snapshot_name); }
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }
};

const CatalogueRows& LooseRows() {
  static const CatalogueRows rows{{MakeFixedGame<LooseGame<Spectrum48>>, MakeFixedGame<LooseGame<Spectrum128>>}, {}};
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::WriteDataFile("48.rom", Rom(false));
  fuzz::WriteDataFile("128.rom", Rom(true));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool szx = data[0] & 1;
  const bool is_128k = data[0] & 2;
  const std::span<const uint8_t> file(data + 1, size - 1);
  const std::string name = szx ? "Fuzz.szx" : "Fuzz.z80";
  const SnapshotMachine machine = is_128k ? SnapshotMachine::k128K : SnapshotMachine::k48K;
  std::vector<uint8_t> image;
  Z80Cpu cpu{};
  uint8_t paging = 0;
  // Each input is read afresh, not from what an earlier input with the same bytes left.
  ForgetDecodedSnapshots();
  const GuardedBytes guarded(file);
  try {
    LoadSnapshotImage(machine, Rom(is_128k), guarded.bytes(), name, image, cpu, paging);
    CheckImage(is_128k, image, cpu, paging);
  } catch (const std::runtime_error& e) {
    ExpectCheckedError(e);
  }
  // The same file through the data folders.
  fuzz::WriteDataFile("games/" + name, file);
  static fuzz::SnapshotOnly<Spectrum48> z80_48("Fuzz.z80"), szx_48("Fuzz.szx");
  static fuzz::SnapshotOnly<Spectrum128> z80_128("Fuzz.z80"), szx_128("Fuzz.szx");
  try {
    if (is_128k) {
      fuzz::SnapshotOnly<Spectrum128>& game = szx ? szx_128 : z80_128;
      CheckImage(true, game.LoadSnapshot(name), game.cpu_template, game.paging_byte);
    } else {
      fuzz::SnapshotOnly<Spectrum48>& game = szx ? szx_48 : z80_48;
      CheckImage(false, game.LoadSnapshot(name), game.cpu_template, game.paging_byte);
    }
  } catch (const std::runtime_error& e) {
    ExpectCheckedError(e);
  }
  // The same file loose in games/ (where the step above put it, beside what earlier inputs left
  // under the other extension and the shipped game): offered to both games, each of which claims
  // a file it loads on, or none, and the catalogue built either way.
  if (!(data[0] & 4)) return 0;
  size_t games = 0;
  for (const GameEntry& entry : GetGameEntries(LooseRows())) {
    if (entry.title != "Loose 48" && entry.title != "Loose 128") continue;
    ++games;
    const std::string snapshot = entry.snapshot.generic_string();
    if ((snapshot == "Fuzz.z80" || snapshot == "Fuzz.szx") && !entry.error.empty()) {
      ExpectCheckedError(std::runtime_error(entry.error));
    }
  }
  FUZZ_CHECK(games == 2);
  return 0;
}
