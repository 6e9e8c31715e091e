// The snapshot side of the module conformance checks: the synthetic ROMs and snapshot, the files
// in the per-user data folder, and the image they give without any module. Only machine code is
// used here, so every test program can link this file.
#include "support/module_conformance.h"

#include "machine/snapshot.h"

namespace conformance {

std::vector<uint8_t> ConformanceRom(size_t size) {
  std::vector<uint8_t> rom(size, 0);
  rom[0x0038] = 0xFB;  // EI
  rom[0x0039] = 0xC9;  // RET
  return rom;
}

SnapshotBuilder ConformanceSnapshot(const ModuleExpectation& expected,
                                    std::optional<std::pair<uint16_t, uint8_t>> change) {
  SnapshotBuilder b;
  for (const SnapshotBytes& extra : expected.snapshot_bytes) b.Place(extra.address, extra.bytes);
  for (const HookSpec& hook : expected.hooks) b.At(hook.address) = hook.opcode;
  if (change) b.At(change->first) = change->second;
  return b;
}

namespace {

std::vector<uint8_t> SnapshotBytesFor(SnapshotBuilder& snapshot, bool is_128k) {
  return is_128k ? snapshot.Build128K() : snapshot.Build48K();
}

}  // namespace

ModuleFiles::ModuleFiles(const std::string& snapshot_name, SnapshotBuilder snapshot, bool is_128k)
    : rom48_("48.rom", ConformanceRom(0x4000)),
      rom128_("128.rom", ConformanceRom(0x8000)),
      snapshot_("games/" + snapshot_name, SnapshotBytesFor(snapshot, is_128k)) {
  if (is_128k) {
    uint8_t paging = 0;
    Load128KSnapshot(ConformanceRom(0x8000), snapshot.Build128K(), snapshot_name, plain_memory_, plain_cpu_, paging);
  } else {
    Load48KSnapshot(ConformanceRom(0x4000), snapshot.Build48K(), snapshot_name, plain_memory_, plain_cpu_);
  }
}

}  // namespace conformance
