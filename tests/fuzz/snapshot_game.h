// A Spectrum machine whose Load only loads its snapshot file through the data folders: how the
// snapshot targets reach the machines' own loading path.
#pragma once

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "machine/spectrum_128.h"
#include "machine/spectrum_48.h"

namespace fuzz {

template <class Machine>
class SnapshotOnly : public Machine {
 public:
  explicit SnapshotOnly(const std::string& snapshot_name) : Machine("Fuzz", snapshot_name) {}
  void Load() override { this->LoadSnapshot(this->snapshot_name); }
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }
};

// The ROMs the snapshot targets load with: 16K or 32K, interrupts answered with EI; RET.
inline const std::vector<uint8_t>& TargetRom(bool is_128k) {
  static const std::vector<uint8_t> rom48 = InterruptRom(0x4000), rom128 = InterruptRom(0x8000);
  return is_128k ? rom128 : rom48;
}

}  // namespace fuzz
