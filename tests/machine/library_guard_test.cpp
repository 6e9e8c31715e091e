// The guard in front of libspectrum: decodes in a child process (results, their own errors, crashes,
// hangs and runaway memory, also from a process busy on other threads), and wrappers unpacked with
// caps (real gzip, bzip2 and zip files from zlib and libbz2; cut, damaged and bomb ones).
#include "machine/library_guard.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/error_of.h"
#include "support/packing.h"
#include "support/peak_memory.h"

namespace {

using namespace std::chrono_literals;

// The same size gives the same bytes, so a test can rebuild its input at will. Byte 1 is 131 and
// byte 2 is 262 - 256 = 6; the i >> 9 term adds one more after each 512 bytes, so byte 512 is 1
// where byte 0 is 0, and a stretch lost or repeated in transit shows up in a comparison.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  return bytes;
}

// Each byte plus one, the input three times over: a result larger than a pipe holds.
std::vector<uint8_t> Triple(std::span<const uint8_t> input) {
  // The tests also call this directly, in their own process, to get the expected value, so it must
  // depend on nothing but its input. A byte of 255 wraps to 0.
  std::vector<uint8_t> out;
  for (int copy = 0; copy < 3; ++copy) {
    for (uint8_t byte : input) out.push_back(static_cast<uint8_t>(byte + 1));
  }
  return out;
}
// The child throws a plain std::runtime_error; the caller is expected to get the same words in a
// GuardError.
std::vector<uint8_t> Refuses(std::span<const uint8_t>) { throw std::runtime_error("block 3 is cut short"); }
std::vector<uint8_t> Crashes(std::span<const uint8_t>) { std::abort(); }
std::vector<uint8_t> Hangs(std::span<const uint8_t>) {
  // Volatile makes each turn a side effect, so the compiler may not drop the endless loop.
  volatile uint64_t turns = 0;
  for (;;) turns = turns + 1;
}
std::vector<uint8_t> Grows(std::span<const uint8_t>) {
  // Blocks are kept and filled with ones, so the memory is really written to and none of it is
  // given back.
  std::vector<std::vector<uint8_t>> blocks;
  for (;;) blocks.emplace_back(size_t{1} << 20, uint8_t{1});
}

std::string IsolatedError(IsolatedDecode decode, const IsolationLimits& limits = {}) {
  const std::vector<uint8_t> input = Pattern(100);
  return ErrorOf<GuardError>([&] { RunIsolated(input, decode, limits); });
}

TEST(RunIsolatedTest, HandsBackTheResultOrTheRefusal) {
  // Triple turns this into 600000 bytes, so the parent has to read while the child is still
  // writing; waiting for the child to exit first would leave both stuck.
  const std::vector<uint8_t> input = Pattern(200000);
  EXPECT_EQ(RunIsolated(input, Triple, {}), Triple(input));
  // An empty result is a valid answer and must not be taken for a child that died without one.
  EXPECT_EQ(RunIsolated({}, Triple, {}), std::vector<uint8_t>{});
  EXPECT_EQ(IsolatedError(Refuses), "block 3 is cut short");
}

TEST(RunIsolatedTest, ACrashOrAHangCostsOnlyTheChild) {
  EXPECT_EQ(IsolatedError(Crashes), "the decoder crashed on it");

  // Only the time is narrowed, the other limits keep their defaults; the 0.3 s in the message is
  // this value.
  IsolationLimits quick;
  quick.time = 300ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IsolatedError(Hangs, quick), "decoding it took longer than 0.3 s");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("a hanging decode given 0.3 s was stopped after %.3f s\n", seconds);
  EXPECT_LT(seconds, 10.0);  // a sanity bound only: it must not run on

  // The input is exactly as long as the cap and its result is 3000 bytes, so it is the output that
  // is measured.
  IsolationLimits narrow;
  narrow.output_bytes = 1000;
  const std::vector<uint8_t> input = Pattern(1000);
  EXPECT_EQ(ErrorOf<GuardError>([&] { RunIsolated(input, Triple, narrow); }), "decoding it gives more than 1000 bytes");
}

TEST(RunIsolatedTest, RunawayMemoryIsStoppedAtTheLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators abort with a report of their own when memory is refused";
#endif
  IsolationLimits small;
  // Grows asks for 1 MB at a time, so it meets this limit within 64 blocks; the message must name
  // memory, not time.
  small.memory_bytes = size_t{64} << 20;
  EXPECT_EQ(IsolatedError(Grows, small), "decoding it needs more than 64 MB of memory");
}

// Forking copies only the calling thread; the others may be inside malloc at that moment.
TEST(RunIsolatedTest, WorksFromAProcessBusyOnOtherThreads) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < 4; ++t) {
    // The flag is shared by reference and outlives the threads, which are joined below; t is
    // copied because the loop goes on changing it.
    busy.emplace_back([&stop, t] {
      std::vector<std::vector<uint8_t>> kept(64);
      for (size_t i = 0; !stop.load(std::memory_order_relaxed); ++i) kept[i % kept.size()].assign(1000 + (i * 37 + t) % 50000, 1);
    });
  }
  std::vector<std::thread> forking;
  std::atomic<int> good{0};
  for (int t = 0; t < 3; ++t) {
    forking.emplace_back([&good] {
      const std::vector<uint8_t> input = Pattern(5000);
      for (int i = 0; i < 30; ++i) {
        // Counted here and checked once after the joins: a wrong result leaves the total short.
        if (RunIsolated(input, Triple, {}) == Triple(input)) good.fetch_add(1);
      }
    });
  }
  // The forking threads are joined first, while the busy ones still run; setting stop earlier
  // would let later forks happen in a quiet process.
  for (std::thread& thread : forking) thread.join();
  stop = true;
  for (std::thread& thread : busy) thread.join();
  // Three threads with 30 runs each.
  EXPECT_EQ(good.load(), 90);
}

std::string UnpackError(const std::vector<uint8_t>& bytes, const UnpackLimits& limits = {}) {
  return ErrorOf<GuardError>([&] { UnpackWrapper(bytes, limits); });
}

TEST(UnpackWrapperTest, UnpacksGzipBzip2AndZip) {
  const std::vector<uint8_t> inside = Pattern(70000);
  // Bytes with no wrapper's signature give an empty optional, not an error, so a caller can tell a
  // plain file from a damaged packed one.
  EXPECT_FALSE(UnpackWrapper(inside, {}).has_value());
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    Wrapper wrapper;
  };
  const std::vector<uint8_t> other = Pattern(10);
  const Case cases[] = {
      {"gzip", packing::Gzip(inside), Wrapper::kGzip},
      {"bzip2", packing::Bzip2(inside), Wrapper::kBzip2},
      {"zip, deflated", packing::Zip({{"GAME.Z80", inside}}), Wrapper::kZip},
      {"zip, stored", packing::Zip({{"game.z80", inside}}, false), Wrapper::kZip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Unpacked> unpacked = UnpackWrapper(c.file, {});
    ASSERT_TRUE(unpacked.has_value());
    EXPECT_EQ(unpacked->wrapper, c.wrapper);
    EXPECT_EQ(unpacked->bytes, inside);
  }
  // A zip's member is picked by its extension when asked.
  const std::vector<uint8_t> zip = packing::Zip({{"readme.txt", other}, {"docs/", {}}, {"Game.TZX", inside}});
  // Lower-case extensions have to match "Game.TZX", and the text file and the folder entry before
  // it have to be passed over.
  const std::string_view tapes[] = {".tap", ".tzx"};
  const std::optional<Unpacked> tape = UnpackWrapper(zip, {}, tapes);
  ASSERT_TRUE(tape.has_value());
  EXPECT_EQ(tape->member, "Game.TZX");
  EXPECT_EQ(tape->bytes, inside);
  // With no extensions given, the first member is taken.
  EXPECT_EQ(UnpackWrapper(zip, {})->member, "readme.txt");
  // A list that matches nothing is an error; there is no falling back to the first member.
  const std::string_view snapshots[] = {".z80"};
  EXPECT_EQ(ErrorOf<GuardError>([&] { UnpackWrapper(zip, {}, snapshots); }),
            "packed with zip, which holds no file of a kind Mosaica reads");
}

TEST(UnpackWrapperTest, RefusesDamagedCutNestedAndOversizedWrappers) {
  const std::vector<uint8_t> inside = Pattern(70000);
  std::vector<uint8_t> gzip = packing::Gzip(inside);
  std::vector<uint8_t> bzip2 = packing::Bzip2(inside);
  std::vector<uint8_t> zip = packing::Zip({{"a.z80", inside}});
  const std::vector<uint8_t> cut_gzip(gzip.begin(), gzip.begin() + static_cast<std::ptrdiff_t>(gzip.size() / 2));
  const std::vector<uint8_t> cut_bzip2(bzip2.begin(), bzip2.begin() + static_cast<std::ptrdiff_t>(bzip2.size() / 2));
  // A zip's directory is at its end, so half a file has lost it; that is why the message below
  // says damaged, not cut short.
  const std::vector<uint8_t> cut_zip(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(zip.size() / 2));
  std::vector<uint8_t> bad_gzip = gzip;
  // A gzip file ends with four bytes of CRC and four of length, so the sixth byte from the end is
  // in the CRC: the data still inflates and only the check can fail.
  bad_gzip[bad_gzip.size() - 6] ^= 0x55;  // the CRC
  std::vector<uint8_t> bad_zip = zip;
  bad_zip[40] ^= 0x55;  // inside the deflated data
  UnpackLimits small;
  // The 70000 bytes inside are 4464 over this cap, yet well under the default one that the other
  // cases use.
  small.output_bytes = 65536;
  EXPECT_EQ(UnpackError(cut_gzip), "packed with gzip, which is cut short");
  EXPECT_EQ(UnpackError(cut_bzip2), "packed with bzip2, which is cut short");
  EXPECT_EQ(UnpackError(cut_zip), "packed with zip, which is damaged");
  EXPECT_EQ(UnpackError(bad_gzip), "packed with gzip, which is damaged");
  EXPECT_EQ(UnpackError(bad_zip), "packed with zip, which is damaged");
  EXPECT_EQ(UnpackError({0x1F, 0x8B}), "packed with gzip, which is cut short");
  EXPECT_EQ(UnpackError({'B', 'Z', 'h', '9'}), "packed with bzip2, which is cut short");
  // Only one layer is unpacked; a second one is refused, whatever its kind.
  EXPECT_EQ(UnpackError(packing::Gzip(gzip)), "packed with gzip around another packing");
  EXPECT_EQ(UnpackError(packing::Zip({{"a.z80", bzip2}})), "packed with zip around another packing");
  EXPECT_EQ(UnpackError(gzip, small), "packed with gzip, which unpacks to more than 64 KB");
  EXPECT_EQ(UnpackError(bzip2, small), "packed with bzip2, which unpacks to more than 64 KB");
  EXPECT_EQ(UnpackError(zip, small), "packed with zip, which unpacks to more than 64 KB");
}

TEST(UnpackWrapperTest, ABombIsRefusedEarlyAndSmall) {
  const std::vector<uint8_t> bomb = packing::ZerosBomb(2048, true);
  // The bomb is real: zlib's own reading of its first part gives zeros.
  std::vector<uint8_t> head(1 << 16);
  z_stream z{};
  // 31 is the largest window, 15 bits, plus 16, which tells zlib to expect a gzip header.
  inflateInit2(&z, 31);
  z.next_in = const_cast<Bytef*>(bomb.data());
  z.avail_in = static_cast<uInt>(bomb.size());
  z.next_out = head.data();
  z.avail_out = static_cast<uInt>(head.size());
  // Z_OK, not Z_STREAM_END: the 64 KB of room is full and the stream has more to give.
  EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_OK);
  inflateEnd(&z);
  EXPECT_EQ(std::accumulate(head.begin(), head.end(), 0), 0);

  // The peak is reset and the baseline read only now, with the bomb and the head buffer already in
  // memory, so the difference is what the refusal itself needs.
  ResetPeakMemory();
  const size_t resident = ResidentMemory();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(UnpackError(bomb), "packed with gzip, which unpacks to more than 4 MB");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t extra = PeakMemory() - resident;
  std::printf("a %zu-byte gzip of 2 GB of zeros refused in %.3f s, %.1f MB above the memory before\n", bomb.size(),
              seconds, static_cast<double>(extra) / (1 << 20));
  EXPECT_LT(seconds, 10.0);  // a sanity bound only
  EXPECT_LT(extra, size_t{64} << 20);
}

}  // namespace
