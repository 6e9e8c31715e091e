// Shared parts of the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace fuzz {

// Does not return: the abort turns a broken invariant into a crash that the fuzzer can record.
void Fail(const std::string& message) {
  std::fprintf(stderr, "fuzz target invariant broken: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

// Lowercase only, as `{:x}` prints. The cast matters because isdigit is undefined for negative
// char values.
bool IsHex(char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); }

}  // namespace

// Matches the whole text against a format string by backtracking: literal text up to a hole must
// be equal, then each length the hole could take is tried by recursing on what remains.
bool MatchesErrorText(std::string_view text, std::string_view pattern) {
  size_t hole = pattern.find('{');
  if (hole == std::string_view::npos) return text == pattern;
  // substr clamps, so a text shorter than the literal part fails here and the remove_prefix below
  // stays in range.
  if (text.substr(0, hole) != pattern.substr(0, hole)) return false;
  text.remove_prefix(hole);
  pattern.remove_prefix(hole);
  if (pattern.starts_with("{:x}")) {
    pattern.remove_prefix(4);
    size_t n = !text.empty() && text[0] == '-' ? 1 : 0;
    size_t digits = n;
    while (digits < text.size() && IsHex(text[digits])) ++digits;
    if (digits == n) return false;
    // The hex digits are followed by the rest of the pattern; try every split for safety.
    for (size_t end = n + 1; end <= digits; ++end) {
      // With "1fa" against "{:x}a", end 1 leaves "fa" and fails, end 2 leaves "a" and matches.
      if (MatchesErrorText(text.substr(end), pattern)) return true;
    }
    return false;
  }
  if (!pattern.starts_with("{}")) return false;
  pattern.remove_prefix(2);
  // A `{}` hole takes at least one character, so an empty argument does not match.
  for (size_t end = 1; end <= text.size(); ++end) {
    if (MatchesErrorText(text.substr(end), pattern)) return true;
  }
  return false;
}

void ExpectKnownError(const std::exception& error, std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) {
    if (MatchesErrorText(error.what(), text)) return;
  }
  Fail(std::string("unexpected error: ") + error.what());
}

void ExpectKnownError(const std::exception& error, std::initializer_list<std::span<const std::string_view>> lists) {
  for (std::span<const std::string_view> list : lists) {
    for (std::string_view text : list) {
      if (MatchesErrorText(error.what(), text)) return;
    }
  }
  Fail(std::string("unexpected error: ") + error.what());
}

void WriteDataFile(const std::string& relative_name, std::span<const uint8_t> bytes) {
  fs::path path = test_env::UserDataFolder() / relative_name;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends up here, since writing to an unopened stream leaves it failed.
  if (!out) Fail("cannot write " + path.string());
}

std::vector<uint8_t> InterruptRom(size_t size) {
  std::vector<uint8_t> rom(size, 0);
  // Puts EI; RET at 0x38 of each 16K bank, so an IM 1 interrupt returns whichever ROM is paged in.
  // The bound leaves out a bank too short for both bytes.
  for (size_t base = 0; base + 0x3A <= size; base += 0x4000) {
    rom[base + 0x38] = 0xFB;
    rom[base + 0x39] = 0xC9;
  }
  return rom;
}

}  // namespace fuzz
