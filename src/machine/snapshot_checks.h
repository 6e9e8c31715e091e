// The checks a .z80 or .szx file passes before libspectrum sees it: its real format told from its
// bytes, a gzip, bzip2 or zip wrapper unpacked here with caps, and its structure walked with 64-bit
// arithmetic (the .z80 header, extra header and every block's length and run; every SZX chunk's
// id and length, and each RAM page and custom ROM unpacked to the size it states). What reaches
// the library is a file it cannot misread: for an SZX, only the chunks the machine takes, every RAM
// page stored plainly, so that the library itself unpacks nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/snapshot.h"

struct CheckedSnapshot {
  SnapshotFormat format = SnapshotFormat::kZ80;  // as the bytes show it (kZ80 or kSzx)
  std::string reason;                            // why the file cannot be read; empty when it can
  std::vector<uint8_t> bytes;                    // the file to hand to the library, when it can
};

// `named` is the format the file's name gives (kZ80 or kSzx). A file named .szx must start with
// "ZXST"; one named .z80 may be packed, and is read as an SZX when its bytes are one.
CheckedSnapshot CheckLibrarySnapshot(SnapshotFormat named, std::span<const uint8_t> file);
