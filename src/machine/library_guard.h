// The guard in front of the libraries that read outside files (libspectrum): they are not written
// for hostile input, so every byte they see has been unpacked and measured by us first, and the
// decode itself can run in a child process whose crash, hang or runaway memory costs only that file.
//
// Two pieces, usable on their own:
//   UnpackWrapper - the bytes inside a gzip, bzip2 or zip wrapper, unpacked here with hard caps on
//                   output size and time (the library would unpack them itself, without any);
//   RunIsolated   - a decode in a child process under an address-space and a time limit, its result
//                   handed back through a socket as bytes.
// Every refusal is a GuardError whose text is the reason in our own words ("packed with gzip, which
// unpacks to more than 4 MB", "decoding it took longer than 1 s"); the caller puts the file's name
// and kind in front of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A refusal by the guard: what() is the reason, without the file's name.
class GuardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a child process may use. The memory is address space on top of what the process already
// has mapped when it forks (so that sanitizer builds, which map terabytes of shadow, work alike).
struct IsolationLimits {
  size_t memory_bytes = size_t{256} << 20;
  std::chrono::milliseconds time{1000};
  size_t output_bytes = size_t{8} << 20;  // the most the decode may hand back
};

// The decode a child runs: bytes in, bytes out. It may throw; a std::exception's what() comes back
// as the GuardError's text, so it should already be a reason in our words.
using IsolatedDecode = std::vector<uint8_t> (*)(std::span<const uint8_t> input);

// Runs decode(input) in a child process limited to `limits` and returns what it returned. Throws
// GuardError with the decode's own text when it threw, or with "the decoder crashed on it",
// "decoding it took longer than <t> s", "decoding it needs more than <n> MB of memory" or "decoding
// it gives more than <n> MB"; std::runtime_error when no child process can be started.
// Safe from any thread of a multithreaded program: the child is forked not from the program but
// from a server process the program forked before main, while it had one thread. `decode` runs
// in that copy of the program as it was before main (no state set up since, libspectrum not
// initialised) and must not start threads; the child leaves with _exit.
std::vector<uint8_t> RunIsolated(std::span<const uint8_t> input, IsolatedDecode decode,
                                 const IsolationLimits& limits);

// The wrappers a file may come in, told by their first bytes.
enum class Wrapper : uint8_t { kNone, kGzip, kBzip2, kZip };
Wrapper WrapperOf(std::span<const uint8_t> bytes);
// "gzip", "bzip2", "zip" (empty for kNone), as the messages name them.
std::string_view WrapperName(Wrapper wrapper);

struct UnpackLimits {
  size_t output_bytes = size_t{4} << 20;
  std::chrono::milliseconds time{1000};
};

// What a wrapper held: for a zip, the first member whose name ends in one of the extensions asked
// for (in any case), or the first file when none are asked for.
struct Unpacked {
  Wrapper wrapper = Wrapper::kNone;
  std::vector<uint8_t> bytes;
  std::string member;  // the zip member's name; empty for gzip and bzip2
};

// The bytes inside `bytes`' wrapper, or std::nullopt when it has none. Throws GuardError when the
// wrapper is damaged, cut short, unpacks to more than limits.output_bytes ("packed with gzip, which
// unpacks to more than 4 MB"), takes longer than limits.time, or (zip) holds no fitting member or
// one packed by a method other than store or deflate. A wrapper inside the wrapper is refused too:
// the libraries would unpack it again by themselves.
std::optional<Unpacked> UnpackWrapper(std::span<const uint8_t> bytes, const UnpackLimits& limits,
                                      std::span<const std::string_view> zip_extensions = {});

// Inflates a zlib stream (RFC 1950, as inside SZX chunks) to at most `max_output` bytes; std::nullopt
// when it is damaged, cut short or would give more (callers word the reason for their format).
std::optional<std::vector<uint8_t>> InflateZlib(std::span<const uint8_t> stream, size_t max_output);
