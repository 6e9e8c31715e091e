// Snapshot files for the benchmarks, written by libspectrum itself.
#pragma once

#include <libspectrum.h>

#include <cstdint>
#include <random>
#include <vector>

// A 48K or 128K machine of random memory (a quarter of it zeros), as libspectrum writes it in `type`.
inline std::vector<uint8_t> LibrarySnapshot(libspectrum_id_t type, bool is_128k, std::mt19937& random) {
  libspectrum_snap* snap = libspectrum_snap_alloc();
  libspectrum_snap_set_machine(snap, is_128k ? LIBSPECTRUM_MACHINE_128 : LIBSPECTRUM_MACHINE_48);
  libspectrum_snap_set_pc(snap, 0x8000);
  libspectrum_snap_set_sp(snap, 0xFF00);
  for (int page = 0; page < 8; ++page) {
    libspectrum_byte* bytes = libspectrum_new0(libspectrum_byte, 0x4000);
    for (size_t a = 0; a < 0x4000; ++a) bytes[a] = static_cast<libspectrum_byte>(random() % 4 ? random() : 0);
    libspectrum_snap_set_pages(snap, page, bytes);
  }
  libspectrum_byte* buffer = nullptr;
  size_t length = 0;
  int flags = 0;
  libspectrum_snap_write(&buffer, &length, &flags, snap, type, nullptr, 0);
  std::vector<uint8_t> out(buffer, buffer + length);
  libspectrum_free(buffer);
  libspectrum_snap_free(snap);
  return out;
}
