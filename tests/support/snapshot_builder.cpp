// Snapshots and ROMs built in code, and files placed in the per-user data folder.
#include "support/snapshot_builder.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Tests fill RAM pages and register fields, and a Build call lays them out as an SNA file: the
// header, the 16K blocks for 0x4000, 0x8000 and 0xC000, then for 128K the paging bytes and further
// pages. Place and At follow port_7ffd as it stands at the call, so set it before placing bytes at
// 0xC000. MakeRom fills ROM images the same way, and DataFile keeps bytes on disk while it lives.
constexpr size_t kPage = 0x4000;

void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& page) {
  bytes.insert(bytes.end(), page.begin(), page.end());
}

}  // namespace

SnapshotBuilder::SnapshotBuilder() {
  for (auto& page : pages) page.assign(kPage, 0);
}

uint8_t& SnapshotBuilder::At(uint16_t address) {
  if (address < 0x4000) throw std::invalid_argument("snapshots hold RAM only");
  // The -1 marks the slot that paging decides: with port_7ffd 3, address 0xC005 is byte 5 of page
  // 3.
  static constexpr int kPageAt[3] = {5, 2, -1};
  const int slot = address / kPage - 1;
  const int page = kPageAt[slot] >= 0 ? kPageAt[slot] : port_7ffd & 7;
  return pages[static_cast<size_t>(page)][address % kPage];
}

SnapshotBuilder& SnapshotBuilder::Place(uint16_t address, std::initializer_list<uint8_t> bytes) {
  return Place(address, std::vector<uint8_t>(bytes));
}

SnapshotBuilder& SnapshotBuilder::Place(uint16_t address, const std::vector<uint8_t>& bytes) {
  // The address wraps from 0xFFFF to 0, where At throws with the earlier bytes already stored.
  for (uint8_t byte : bytes) At(address++) = byte;
  return *this;
}

std::vector<uint8_t> SnapshotBuilder::Header(uint16_t saved_sp) const {
  std::vector<uint8_t> h(27, 0);
  h[0] = i;
  PutWord(h, 1, hl_alt);
  PutWord(h, 3, de_alt);
  PutWord(h, 5, bc_alt);
  PutWord(h, 7, af_alt);
  PutWord(h, 9, hl);
  PutWord(h, 11, de);
  PutWord(h, 13, bc);
  PutWord(h, 15, iy);
  PutWord(h, 17, ix);
  h[19] = iff ? 0x04 : 0x00;
  h[20] = r;
  PutWord(h, 21, af);
  PutWord(h, 23, saved_sp);
  h[25] = im;
  h[26] = border;
  return h;
}

std::vector<uint8_t> SnapshotBuilder::Build48K(bool push_pc) {
  uint16_t saved_sp = sp;
  if (push_pc) {
    // With SP 0xFF00 and PC 0x8000, 0xFEFE gets 0x00, 0xFEFF gets 0x80 and the header says 0xFEFE.
    // The bytes stay in the builder's pages afterwards.
    saved_sp = static_cast<uint16_t>(sp - 2);
    At(saved_sp) = static_cast<uint8_t>(pc);
    At(static_cast<uint16_t>(saved_sp + 1)) = static_cast<uint8_t>(pc >> 8);
  }
  std::vector<uint8_t> bytes = Header(saved_sp);
  Append(bytes, pages[5]);
  Append(bytes, pages[2]);
  Append(bytes, pages[0]);
  return bytes;
}

std::vector<uint8_t> SnapshotBuilder::Build128K() const {
  const int paged = port_7ffd & 7;
  // Pages 5 and 2 are already in the fixed blocks, so a repeat at 0xC000 leaves six pages to
  // append, not five.
  return Build128K(paged == 5 || paged == 2);
}

std::vector<uint8_t> SnapshotBuilder::Build128K(bool large) const {
  const int paged = port_7ffd & 7;
  std::vector<uint8_t> bytes = Header(sp);
  Append(bytes, pages[5]);
  Append(bytes, pages[2]);
  Append(bytes, pages[static_cast<size_t>(paged)]);
  bytes.push_back(static_cast<uint8_t>(pc));
  bytes.push_back(static_cast<uint8_t>(pc >> 8));
  bytes.push_back(port_7ffd);
  bytes.push_back(0);  // TR-DOS not paged
  const size_t tail_pages = large ? 6 : 5;
  size_t written = 0;
  // Ascending order, skipping pages already written: with page 2 paged and five wanted, 0, 1, 3, 4
  // and 6 go in and 7 is left out.
  for (int page = 0; page < 8 && written < tail_pages; ++page) {
    if (page == 5 || page == 2 || page == paged) continue;
    Append(bytes, pages[static_cast<size_t>(page)]);
    ++written;
  }
  while (written < tail_pages) {
    Append(bytes, std::vector<uint8_t>(kPage, 0));
    ++written;
  }
  return bytes;
}

std::vector<uint8_t> MakeRom(std::initializer_list<std::pair<uint16_t, std::vector<uint8_t>>> code, size_t size) {
  std::vector<uint8_t> rom(size, 0);
  for (const auto& [address, bytes] : code) {
    // at() throws when a byte would fall beyond the ROM's size.
    for (size_t k = 0; k < bytes.size(); ++k) rom.at(address + k) = bytes[k];
  }
  return rom;
}

DataFile::DataFile(const std::string& relative_name, const std::vector<uint8_t>& bytes)
    : path_(test_env::UserDataFolder() / relative_name) {
  fs::create_directories(path_.parent_path());
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path_.string());
}

DataFile::~DataFile() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove(path_, ignored);
}
