// Unpacking wrappers with caps, and decodes run in a child process under limits.
#include "machine/library_guard.h"

#include <bzlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

std::string Megabytes(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

std::string Seconds(std::chrono::milliseconds time) {
  const long long ms = time.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

// ---- The decoding processes ------------------------------------------------------------------
//
// Forking the program itself is not safe once it has threads: a child copies only the forking
// thread, and any lock another thread held at that moment (an allocator's, in the sanitizer builds)
// stays locked in the child for ever. So before main, while the process has one thread, it forks a
// small server; for each decode the program hands the server one end of a fresh socket pair, the
// server forks a worker for it, and the worker reads the request, limits itself, decodes, writes
// the reply and leaves. Server and workers are copies of the program from before main: the same
// code at the same addresses, so a request names its decode by its address.

// What a worker writes before its result: one status byte, then the result or the message.
constexpr uint8_t kResult = 'R';
constexpr uint8_t kMessage = 'E';
constexpr uint8_t kNoMemory = 'M';
constexpr size_t kReplyHeader = 1 + sizeof(uint64_t);  // the status byte and the length after it

struct Request {
  uint64_t decode;
  uint64_t memory_bytes;
  uint64_t time_ms;
  uint64_t output_bytes;
  uint64_t input_size;
};

int worker_socket = -1;

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = send(fd, bytes, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// The address space mapped now, from /proc/self/statm (its first field, in pages).
size_t MappedBytes() {
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  return static_cast<size_t>(std::strtoull(text, nullptr, 10)) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Puts this process under the limits: its own timer ends it at its deadline (the default action of
// SIGALRM), the processor-time limit is a second line, and the address space may grow by the
// memory allowed (on top of what is mapped now, so that the sanitizer builds with their terabytes
// of reserved shadow work alike).
void LimitSelf(const IsolationLimits& limits) {
  signal(SIGALRM, SIG_DFL);
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(limits.time.count() / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(limits.time.count() % 1000 * 1000);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  setitimer(ITIMER_REAL, &timer, nullptr);
  const rlim_t cpu_seconds = static_cast<rlim_t>(limits.time.count() / 1000 + 2);
  const rlimit cpu{cpu_seconds, cpu_seconds};
  setrlimit(RLIMIT_CPU, &cpu);
  const rlim_t address_space = static_cast<rlim_t>(MappedBytes() + limits.memory_bytes);
  const rlimit memory{address_space, address_space};
  setrlimit(RLIMIT_AS, &memory);
}

// Writes one reply: its status byte, the length of what follows and that.
void Reply(int fd, uint8_t status, const void* data, size_t size) {
  const uint64_t length = size;
  if (WriteAll(fd, &status, 1) && WriteAll(fd, &length, sizeof length)) WriteAll(fd, data, size);
}

[[noreturn]] void LeaveOutOfMemory() {
  Reply(worker_socket, kNoMemory, nullptr, 0);
  _exit(0);
}

// Runs the decode and writes its reply; the caller leaves with _exit.
void Decode(int fd, std::span<const uint8_t> input, IsolatedDecode decode) {
  worker_socket = fd;
  std::set_new_handler(LeaveOutOfMemory);
  try {
    const std::vector<uint8_t> result = decode(input);
    Reply(fd, kResult, result.data(), result.size());
  } catch (const std::bad_alloc&) {
    LeaveOutOfMemory();
  } catch (const std::exception& e) {
    Reply(fd, kMessage, e.what(), std::strlen(e.what()));
  } catch (...) {
    static constexpr char kUnknown[] = "it could not be decoded";
    Reply(fd, kMessage, kUnknown, sizeof kUnknown - 1);
  }
}

// A worker forked by the server: one request on `fd`.
[[noreturn]] void ServeRequest(int fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  Request request{};
  if (!ReadAll(fd, &request, sizeof request)) _exit(0);
  IsolationLimits limits;
  limits.memory_bytes = request.memory_bytes;
  limits.time = std::chrono::milliseconds(request.time_ms);
  limits.output_bytes = request.output_bytes;
  LimitSelf(limits);
  std::vector<uint8_t> input;
  try {
    input.resize(request.input_size);
  } catch (const std::bad_alloc&) {
    LeaveOutOfMemory();
  }
  if (!ReadAll(fd, input.data(), input.size())) _exit(0);
  Decode(fd, input, reinterpret_cast<IsolatedDecode>(request.decode));
  _exit(0);
}

// The message that hands a socket to the server: one byte of ordinary data and the socket beside it.
struct SocketMessage {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  SocketMessage() {
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
  }
  SocketMessage(const SocketMessage&) = delete;
  SocketMessage& operator=(const SocketMessage&) = delete;
};

// Receives one socket from the program.
int ReceiveSocket(int control) {
  SocketMessage received;
  msghdr& message = received.message;
  ssize_t got;
  do {
    got = recvmsg(control, &message, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return -1;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (!header || header->cmsg_type != SCM_RIGHTS) return -2;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

[[noreturn]] void RunServer(int control, pid_t program) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != program) _exit(0);
  signal(SIGCHLD, SIG_IGN);  // workers are reaped by the system
  for (;;) {
    const int fd = ReceiveSocket(control);
    if (fd == -1) _exit(0);  // the program has gone
    if (fd < 0) continue;
    if (fork() == 0) {
      close(control);
      ServeRequest(fd);
    }
    close(fd);
  }
}

class DecodeServer {
 public:
  DecodeServer() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    const pid_t program = getpid();
    const pid_t server = fork();
    if (server == 0) {
      close(fds[0]);
      RunServer(fds[1], program);
    }
    close(fds[1]);
    if (server < 0) {
      close(fds[0]);
      return;
    }
    control_ = fds[0];
    started_ = true;
  }
  DecodeServer(const DecodeServer&) = delete;
  DecodeServer& operator=(const DecodeServer&) = delete;

  // A socket to a fresh worker, or -1 when there is no server.
  int Connect() {
    int fds[2];
    if (!started_ || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
    SocketMessage sent_message;
    msghdr& message = sent_message.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fds[1], sizeof(int));
    ssize_t sent;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      do {
        sent = sendmsg(control_, &message, MSG_NOSIGNAL);
      } while (sent < 0 && errno == EINTR);
    }
    close(fds[1]);
    if (sent != 1) {
      close(fds[0]);
      return -1;
    }
    return fds[0];
  }

 private:
  // Read as false by a decode asked for before this object is built (static storage starts as
  // zeros), rather than taking fd 0 for the server.
  bool started_ = false;
  int control_ = -1;
  std::mutex mutex_;
};

// Started with the program, before main and its threads.
DecodeServer decode_server;

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::vector<uint8_t> RunIsolated(std::span<const uint8_t> input, IsolatedDecode decode, const IsolationLimits& limits) {
  Socket socket{decode_server.Connect()};
  if (socket.fd < 0) throw std::runtime_error("no process could be started to decode it");
  const auto start = Clock::now();
  // The worker times itself out; the program waits a little longer than that, for a worker that is
  // slow to start, and then gives up on it.
  const Clock::time_point deadline = start + limits.time + std::chrono::seconds(2);
  const timeval send_time{static_cast<time_t>(limits.time.count() / 1000 + 2), 0};
  setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &send_time, sizeof send_time);
  const Request request{reinterpret_cast<uint64_t>(decode), limits.memory_bytes,
                        static_cast<uint64_t>(limits.time.count()), limits.output_bytes, input.size()};
  // A worker that dies early leaves these unread: what it said, if anything, is read below.
  if (WriteAll(socket.fd, &request, sizeof request)) WriteAll(socket.fd, input.data(), input.size());

  std::vector<uint8_t> reply;
  bool too_long = false;
  uint8_t buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd poll_fd{socket.fd, POLLIN, 0};
    const int ready = poll(&poll_fd, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t got = read(socket.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    reply.insert(reply.end(), buffer, buffer + got);
    if (reply.size() > limits.output_bytes + kReplyHeader) {
      too_long = true;
      break;
    }
  }
  // A reply is whole when it holds as many bytes as its header says.
  uint64_t length = 0;
  if (reply.size() >= kReplyHeader) std::memcpy(&length, reply.data() + 1, sizeof length);
  const bool finished = reply.size() >= kReplyHeader && reply.size() - kReplyHeader == length &&
                        (reply[0] == kMessage || reply[0] == kNoMemory || reply[0] == kResult);
  if (too_long) throw GuardError("decoding it gives more than " + Megabytes(limits.output_bytes));
  if (!finished) {
    // A worker that ended without a word was ended by its own timer, or crashed.
    if (Clock::now() - start >= limits.time) throw GuardError("decoding it took longer than " + Seconds(limits.time));
    throw GuardError("the decoder crashed on it");
  }
  switch (reply[0]) {
    case kResult:
      reply.erase(reply.begin(), reply.begin() + kReplyHeader);
      return reply;
    case kMessage:
      throw GuardError(std::string(reply.begin() + kReplyHeader, reply.end()));
    default:
      throw GuardError("decoding it needs more than " + Megabytes(limits.memory_bytes) + " of memory");
  }
}

// ---- Wrappers --------------------------------------------------------------------------------

Wrapper WrapperOf(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) return Wrapper::kGzip;
  if (bytes.size() >= 3 && bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h') return Wrapper::kBzip2;
  if (bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
      ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6))) {
    return Wrapper::kZip;
  }
  return Wrapper::kNone;
}

std::string_view WrapperName(Wrapper wrapper) {
  switch (wrapper) {
    case Wrapper::kGzip:
      return "gzip";
    case Wrapper::kBzip2:
      return "bzip2";
    case Wrapper::kZip:
      return "zip";
    case Wrapper::kNone:
      break;
  }
  return "";
}

namespace {

enum class Inflated : uint8_t { kDone, kDamaged, kCut, kTooLarge, kTooSlow };

constexpr size_t kChunk = 65536;

// What one call of a decompressor left: more to come, the end of the stream, or damage.
enum class Step : uint8_t { kMore, kEnd, kDamaged };

// Runs `step` (Step(uint8_t* out, size_t room, size_t& written, bool& input_left)) until the stream
// ends, appending to `out` at most `max_output` bytes and stopping at `deadline`. With all input
// taken and room left over, a stream that has not ended never will: that is where libspectrum's own
// loop went round for ever on a bzip2 stream cut short.
template <class Decompress>
Inflated Drain(Decompress&& step, size_t max_output, Clock::time_point deadline, std::vector<uint8_t>& out) {
  for (;;) {
    const size_t had = out.size();
    const size_t room = std::min(kChunk, max_output + 1 - had);
    out.resize(had + room);
    size_t written = 0;
    bool input_left = true;
    const Step result = step(out.data() + had, room, written, input_left);
    out.resize(had + written);
    if (out.size() > max_output) return Inflated::kTooLarge;
    if (result == Step::kEnd) return Inflated::kDone;
    if (result == Step::kDamaged) return Inflated::kDamaged;
    if (!input_left && written < room) return Inflated::kCut;
    if (Clock::now() > deadline) return Inflated::kTooSlow;
  }
}

// A zlib-family stream (`window_bits` picks zlib, gzip or raw deflate) into `out`.
Inflated InflateStream(std::span<const uint8_t> stream, int window_bits, size_t max_output,
                       Clock::time_point deadline, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, window_bits) != Z_OK) throw std::bad_alloc();
  // zlib's lengths are 32-bit; every input here is far below that (files are capped long before).
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(stream.size(), 0xFFFFFFFFu));
  const Inflated result = Drain(
      [&z](uint8_t* to, size_t room, size_t& written, bool& input_left) {
        z.next_out = to;
        z.avail_out = static_cast<uInt>(room);
        const int ret = inflate(&z, Z_NO_FLUSH);
        written = room - z.avail_out;
        input_left = z.avail_in != 0 && ret != Z_BUF_ERROR;
        if (ret == Z_STREAM_END) return Step::kEnd;
        return ret == Z_OK || ret == Z_BUF_ERROR ? Step::kMore : Step::kDamaged;
      },
      max_output, deadline, out);
  inflateEnd(&z);
  return result;
}

Inflated Bunzip(std::span<const uint8_t> stream, size_t max_output, Clock::time_point deadline,
                std::vector<uint8_t>& out) {
  bz_stream bz{};
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) throw std::bad_alloc();
  bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(stream.data()));
  bz.avail_in = static_cast<unsigned>(std::min<size_t>(stream.size(), 0xFFFFFFFFu));
  const Inflated result = Drain(
      [&bz](uint8_t* to, size_t room, size_t& written, bool& input_left) {
        bz.next_out = reinterpret_cast<char*>(to);
        bz.avail_out = static_cast<unsigned>(room);
        const int ret = BZ2_bzDecompress(&bz);
        written = room - bz.avail_out;
        input_left = bz.avail_in != 0;
        if (ret == BZ_STREAM_END) return Step::kEnd;
        return ret == BZ_OK ? Step::kMore : Step::kDamaged;
      },
      max_output, deadline, out);
  BZ2_bzDecompressEnd(&bz);
  return result;
}

[[noreturn]] void Refuse(Wrapper wrapper, Inflated why, const UnpackLimits& limits) {
  const std::string packed = "packed with " + std::string(WrapperName(wrapper));
  switch (why) {
    case Inflated::kTooLarge:
      throw GuardError(packed + ", which unpacks to more than " + Megabytes(limits.output_bytes));
    case Inflated::kTooSlow:
      throw GuardError(packed + ", which takes longer than " + Seconds(limits.time) + " to unpack");
    case Inflated::kCut:
      throw GuardError(packed + ", which is cut short");
    case Inflated::kDamaged:
    case Inflated::kDone:
      break;
  }
  throw GuardError(packed + ", which is damaged");
}

uint32_t Le16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset] | bytes[offset + 1] << 8);
}
uint32_t Le32(std::span<const uint8_t> bytes, size_t offset) {
  return Le16(bytes, offset) | Le16(bytes, offset + 2) << 16;
}

bool EndsWith(std::string_view name, std::string_view extension) {
  if (name.size() < extension.size()) return false;
  return std::equal(extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

// The first fitting member of a zip archive, found through its central directory (a member's
// local header may leave its sizes to a descriptor after the data).
Unpacked Unzip(std::span<const uint8_t> zip, const UnpackLimits& limits, std::span<const std::string_view> extensions,
               Clock::time_point deadline) {
  const GuardError damaged("packed with zip, which is damaged");
  // The end of central directory record: 22 bytes and a comment of up to 64 KB, at the very end.
  if (zip.size() < 22) throw damaged;
  std::optional<size_t> end;
  const size_t lowest = zip.size() > 22 + 0xFFFF ? zip.size() - 22 - 0xFFFF : 0;
  for (size_t at = zip.size() - 22 + 1; at-- > lowest;) {
    if (Le32(zip, at) == 0x06054B50 && at + 22 + Le16(zip, at + 20) == zip.size()) {
      end = at;
      break;
    }
  }
  if (!end) throw damaged;
  const uint64_t entries = Le16(zip, *end + 10);
  const uint64_t directory = Le32(zip, *end + 16);
  uint64_t at = directory;
  for (uint64_t entry = 0; entry < entries; ++entry) {
    if (at + 46 > *end || Le32(zip, at) != 0x02014B50) throw damaged;
    const uint32_t flags = Le16(zip, at + 8);
    const uint32_t method = Le16(zip, at + 10);
    const uint32_t crc = Le32(zip, at + 16);
    const uint64_t packed_size = Le32(zip, at + 20);
    const uint64_t size = Le32(zip, at + 24);
    const uint64_t name_length = Le16(zip, at + 28);
    const uint64_t skip = name_length + Le16(zip, at + 30) + Le16(zip, at + 32);
    const uint64_t local = Le32(zip, at + 42);
    if (at + 46 + skip > *end) throw damaged;
    const std::string name(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                           zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + name_length));
    at += 46 + skip;
    if (name.empty() || name.back() == '/') continue;
    if (!extensions.empty() && std::none_of(extensions.begin(), extensions.end(),
                                            [&](std::string_view e) { return EndsWith(name, e); })) {
      continue;
    }
    if (flags & 1) throw GuardError("packed with zip, which is encrypted");
    if (method != 0 && method != 8) throw GuardError("packed with zip by a method other than store or deflate");
    if (size > limits.output_bytes) {
      throw GuardError("packed with zip, which unpacks to more than " + Megabytes(limits.output_bytes));
    }
    if (local + 30 > zip.size() || Le32(zip, local) != 0x04034B50) throw damaged;
    const uint64_t data = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
    if (data + packed_size > zip.size()) throw GuardError("packed with zip, which is cut short");
    const std::span<const uint8_t> stream = zip.subspan(data, packed_size);
    Unpacked unpacked{Wrapper::kZip, {}, name};
    if (method == 0) {
      if (packed_size != size) throw damaged;
      unpacked.bytes.assign(stream.begin(), stream.end());
    } else {
      const Inflated why = InflateStream(stream, -15, limits.output_bytes, deadline, unpacked.bytes);
      if (why != Inflated::kDone) Refuse(Wrapper::kZip, why, limits);
      if (unpacked.bytes.size() != size) throw damaged;
    }
    if (crc32(0, unpacked.bytes.data(), static_cast<uInt>(unpacked.bytes.size())) != crc) throw damaged;
    return unpacked;
  }
  throw GuardError(extensions.empty() ? "packed with zip, which holds no file"
                                      : "packed with zip, which holds no file of a kind Mosaica reads");
}

}  // namespace

std::optional<Unpacked> UnpackWrapper(std::span<const uint8_t> bytes, const UnpackLimits& limits,
                                      std::span<const std::string_view> zip_extensions) {
  const Wrapper wrapper = WrapperOf(bytes);
  if (wrapper == Wrapper::kNone) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + limits.time;
  Unpacked unpacked{wrapper, {}, {}};
  if (wrapper == Wrapper::kZip) {
    unpacked = Unzip(bytes, limits, zip_extensions, deadline);
  } else {
    const Inflated why = wrapper == Wrapper::kGzip ? InflateStream(bytes, 15 + 16, limits.output_bytes, deadline, unpacked.bytes)
                                                   : Bunzip(bytes, limits.output_bytes, deadline, unpacked.bytes);
    if (why != Inflated::kDone) Refuse(wrapper, why, limits);
  }
  if (WrapperOf(unpacked.bytes) != Wrapper::kNone) {
    throw GuardError("packed with " + std::string(WrapperName(wrapper)) + " around another packing");
  }
  unpacked.bytes.shrink_to_fit();
  return unpacked;
}

std::optional<std::vector<uint8_t>> InflateZlib(std::span<const uint8_t> stream, size_t max_output) {
  std::vector<uint8_t> out;
  // No deadline of its own: max_output bounds the work.
  if (InflateStream(stream, 15, max_output, Clock::time_point::max(), out) != Inflated::kDone) return std::nullopt;
  return out;
}
