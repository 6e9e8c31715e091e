// Builds Spectrum snapshots and ROMs in code for tests: place bytes at an address, set registers,
// write a 48K or 128K SNA. Also puts files into the test's per-user data folder, where the
// machines look for "48.rom", "128.rom" and "games/<name>".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

class SnapshotBuilder {
 public:
  SnapshotBuilder();

  // Registers, as the snapshot will hold them.
  uint16_t af = 0, bc = 0, de = 0, hl = 0;
  uint16_t af_alt = 0, bc_alt = 0, de_alt = 0, hl_alt = 0;
  uint16_t ix = 0, iy = 0;
  uint16_t sp = 0xFF00;
  uint16_t pc = 0x8000;
  uint8_t i = 0x3F, r = 0, im = 1, border = 0;
  bool iff = false;  // both flip-flops; saved as bit 2 of the flags byte
  // The 128K paging byte; also decides which RAM page Place puts at 0xC000 (page 0 for 48K).
  uint8_t port_7ffd = 0;

  // The eight 16K RAM pages. A 48K snapshot holds pages 5, 2 and 0 (0x4000, 0x8000, 0xC000).
  std::array<std::vector<uint8_t>, 8> pages;

  // Bytes from `address` on (0x4000 or above), through the memory map of port_7ffd.
  SnapshotBuilder& Place(uint16_t address, std::initializer_list<uint8_t> bytes);
  SnapshotBuilder& Place(uint16_t address, const std::vector<uint8_t>& bytes);
  uint8_t& At(uint16_t address);

  // 49,179 bytes. The 48K format keeps PC on the stack: with push_pc the builder stores it at
  // SP - 2 and saves that SP, as an emulator does; without it SP is saved as it stands.
  std::vector<uint8_t> Build48K(bool push_pc = true);
  // The 128K form the paging needs: 147,487 bytes when RAM 5 or 2 is at 0xC000, else 131,103.
  std::vector<uint8_t> Build128K() const;
  // Either form by choice: a short one with RAM 5 or 2 at 0xC000 lacks a page, as a malformed
  // file would; a long one with another page there ends with a spare zero block.
  std::vector<uint8_t> Build128K(bool large) const;

 private:
  std::vector<uint8_t> Header(uint16_t saved_sp) const;
};

// A 16K ROM of zeros with the given bytes placed at addresses.
std::vector<uint8_t> MakeRom(std::initializer_list<std::pair<uint16_t, std::vector<uint8_t>>> code,
                             size_t size = 0x4000);

// Writes a file under the per-user data folder (creating folders) and deletes it on destruction.
class DataFile {
 public:
  DataFile(const std::string& relative_name, const std::vector<uint8_t>& bytes);
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
