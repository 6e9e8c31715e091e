// Machine states into .szx files, through libspectrum.
#include "machine/snapshot_write.h"

#include <libspectrum.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "machine/libspectrum_init.h"

namespace {

struct SnapDeleter {
  void operator()(libspectrum_snap* snap) const { libspectrum_snap_free(snap); }
};

// The library takes the page it is given and frees it with the snapshot.
void SetPage(libspectrum_snap* snap, int page, std::span<const uint8_t> bytes) {
  auto* copy = static_cast<libspectrum_byte*>(libspectrum_new(libspectrum_byte, kPageSize));
  std::copy_n(bytes.begin(), kPageSize, copy);
  libspectrum_snap_set_pages(snap, page, copy);
}

}  // namespace

std::vector<uint8_t> EncodeSzxSnapshot(SnapshotMachine machine, std::span<const uint8_t> image, const Z80Cpu& cpu,
                                       uint8_t paging) {
  const std::runtime_error failed("cannot write the machine state as SZX");
  const bool is_48k = machine == SnapshotMachine::k48K;
  if (image.size() != (is_48k ? kImage48Size : kImage128Size)) throw failed;
  InitLibspectrum();
  const std::unique_ptr<libspectrum_snap, SnapDeleter> owner(libspectrum_snap_alloc());
  libspectrum_snap* s = owner.get();
  libspectrum_snap_set_machine(s, is_48k ? LIBSPECTRUM_MACHINE_48 : LIBSPECTRUM_MACHINE_128);

  libspectrum_snap_set_a(s, static_cast<libspectrum_byte>(cpu.af >> 8));
  libspectrum_snap_set_f(s, static_cast<libspectrum_byte>(cpu.af));
  libspectrum_snap_set_bc(s, cpu.bc);
  libspectrum_snap_set_de(s, cpu.de);
  libspectrum_snap_set_hl(s, cpu.hl);
  libspectrum_snap_set_a_(s, static_cast<libspectrum_byte>(cpu.af_alt >> 8));
  libspectrum_snap_set_f_(s, static_cast<libspectrum_byte>(cpu.af_alt));
  libspectrum_snap_set_bc_(s, cpu.bc_alt);
  libspectrum_snap_set_de_(s, cpu.de_alt);
  libspectrum_snap_set_hl_(s, cpu.hl_alt);
  libspectrum_snap_set_ix(s, cpu.ix);
  libspectrum_snap_set_iy(s, cpu.iy);
  libspectrum_snap_set_i(s, cpu.i);
  // The core counts R's low seven bits apart from the bit 7 that LD R,A wrote.
  libspectrum_snap_set_r(s, static_cast<libspectrum_byte>((cpu.r & 0x7F) | (cpu.r_bit7 & 0x80)));
  libspectrum_snap_set_sp(s, cpu.sp);
  libspectrum_snap_set_memptr(s, cpu.memptr);
  libspectrum_snap_set_iff1(s, cpu.iff1);
  libspectrum_snap_set_iff2(s, cpu.iff2);
  libspectrum_snap_set_im(s, cpu.im);
  // The core's PC has passed the HALT it idles in; the format keeps it on the HALT, which a
  // loader that drops the flag simply runs again.
  const bool halted = cpu.resume_state == z80::kResumeHalted;
  libspectrum_snap_set_pc(s, halted ? static_cast<uint16_t>(cpu.pc - 1) : cpu.pc);
  libspectrum_snap_set_halted(s, halted ? 1 : 0);
  libspectrum_snap_set_last_instruction_ei(s, (cpu.pending & z80::kPendingSkip) ? 1 : 0);
  libspectrum_snap_set_tstates(s, 0);

  if (is_48k) {
    SetPage(s, 5, image.subspan(0x4000, kPageSize));
    SetPage(s, 2, image.subspan(0x8000, kPageSize));
    SetPage(s, 0, image.subspan(0xC000, kPageSize));
  } else {
    for (int page = 0; page < 8; ++page) SetPage(s, page, image.subspan(kBankTable[page] * kPageSize, kPageSize));
    libspectrum_snap_set_out_128_memoryport(s, paging);
  }

  libspectrum_byte* buffer = nullptr;
  size_t length = 0;
  int out_flags = 0;
  if (libspectrum_snap_write(&buffer, &length, &out_flags, s, LIBSPECTRUM_ID_SNAPSHOT_SZX, nullptr, 0) !=
          LIBSPECTRUM_ERROR_NONE ||
      buffer == nullptr) {
    libspectrum_free(buffer);
    throw failed;
  }
  std::vector<uint8_t> file(buffer, buffer + length);
  libspectrum_free(buffer);
  return file;
}
