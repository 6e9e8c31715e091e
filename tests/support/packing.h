// Wrapped files for tests, made with zlib and libbz2: gzip, bzip2 and zip packings of given bytes,
// and decompression bombs (gigabytes of zeros in a couple of megabytes) built without ever holding
// what they unpack to.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace packing {

std::vector<uint8_t> Gzip(std::span<const uint8_t> bytes);
std::vector<uint8_t> Bzip2(std::span<const uint8_t> bytes);
// A zlib stream (as inside SZX chunks).
std::vector<uint8_t> Zlib(std::span<const uint8_t> bytes);
// A zip archive of the named members, deflated (or stored when `deflate` is false).
struct Member {
  std::string name;
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> Zip(const std::vector<Member>& members, bool deflate = true);

// A gzip file (or, with `gzip` false, a zlib stream) of `megabytes` MB of zeros, complete with its
// check values: made from one flushed megabyte repeated, in about a thousandth of its size.
std::vector<uint8_t> ZerosBomb(size_t megabytes, bool gzip);

}  // namespace packing
