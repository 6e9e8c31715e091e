// What every fuzz target shares: failing loudly, telling the program's expected errors (by their
// exact texts) from faults, and the per-user data folder the targets write their inputs into.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Prints the message and aborts, which libFuzzer reports as a crash with the input that did it.
[[noreturn]] void Fail(const std::string& message);

// A check of a target's own invariants.
#define FUZZ_CHECK(condition)                                                                               \
  do {                                                                                                      \
    if (!(condition)) ::fuzz::Fail(std::string(__FILE__ ":") + std::to_string(__LINE__) + ": " #condition); \
  } while (0)

// Whether the text is one of the patterns; in a pattern "{}" stands for any non-empty text and
// "{:x}" for a room number in lowercase hexadecimal (with a minus sign when negative).
bool MatchesErrorText(std::string_view text, std::string_view pattern);

// Fails unless the exception carries one of the texts.
void ExpectKnownError(const std::exception& error, std::initializer_list<std::string_view> texts);

// The errors of loading a snapshot and its ROM.
inline constexpr std::string_view kSnapshotErrors[] = {
    "{} is not a valid 48K SNA snapshot", "{} is not a valid 128K SNA snapshot", "128.rom must be exactly 32KB"};
// The errors of building and expanding a map.
inline constexpr std::string_view kMapErrors[] = {"map or layout required", "saveable layout requires layout spec",
                                                  "map has no rooms", "non-existent room {:x} requested"};
// The errors of installing code hooks.
inline constexpr std::string_view kHookErrors[] = {"code already hooked", "incompatible code hook"};
// The scans of the folder-scanned Jet Set Willy engine classes.
inline constexpr std::string_view kJswScanErrors[] = {
    "missing start room",       "missing exits offset",   "missing start hook",   "missing room change hook",
    "missing death hook",       "missing game over hook", "missing quit hook",    "missing draw done hook",
    "missing sprite draw hook", "missing falling hook",   "missing teleport hook"};

// Fails unless the exception carries a text of one of the lists.
void ExpectKnownError(const std::exception& error, std::initializer_list<std::span<const std::string_view>> lists);

// Writes a file into the per-user data folder, where the machines look first for "48.rom",
// "128.rom" and "games/<name>"; folders are created.
void WriteDataFile(const std::string& relative_name, std::span<const uint8_t> bytes);

// A ROM of `size` bytes whose interrupt routines (at 0038 of each 16K) are EI; RET.
std::vector<uint8_t> InterruptRom(size_t size);

// Reads little-endian fields off the front of a fuzz input; past its end everything is zero.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  uint16_t Word() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  uint32_t Long() {
    uint32_t low = Word();
    return low | (uint32_t{Word()} << 16);
  }
  std::span<const uint8_t> Rest() const {
    return offset_ < size_ ? std::span<const uint8_t>(data_ + offset_, size_ - offset_) : std::span<const uint8_t>();
  }
  bool Empty() const { return offset_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace fuzz
