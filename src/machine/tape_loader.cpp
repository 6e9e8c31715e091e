// TapeLoader: power-on, typing the load command, playing the tape and the ROM's byte loader.
#include "machine/tape_loader.h"

#include <algorithm>
#include <stdexcept>

#include "machine/io_ports.h"
#include "machine/screen.h"

namespace {

// LD-BYTES and SA/LD-RET, the return path it leaves through, as the Sinclair 48K ROM (and ROM 1
// of the 128K) has them.
constexpr uint16_t kLdBytes = 0x0556;
constexpr uint16_t kSaLdRet = 0x053F;
constexpr uint8_t kLdBytesCode[] = {0x14, 0x08, 0x15, 0xF3, 0x3E, 0x0F, 0xD3, 0xFE, 0x21, 0x3F, 0x05, 0xE5};
constexpr uint8_t kSaLdRetCode[] = {0xF5, 0x3A, 0x48, 0x5C, 0xE6, 0x38, 0x0F, 0x0F, 0x0F, 0xD3, 0xFE};

// ERROR-3, where every report of 48K BASIC passes (from the error restart, RST 8, and from the
// memory check) with its code in L, then ERROR-2's stack reset after it; the Sinclair ROM and
// OpenSE BASIC have both there.
constexpr uint16_t kError3 = 0x0055;
constexpr uint8_t kError3Code[] = {0xFD, 0x75, 0x00, 0xED, 0x7B, 0x3D, 0x5C};
// Report codes: one less than the report's number, 0xFF for "0 OK"; 0x08 is "9 STOP statement".
constexpr uint8_t kReportOk = 0xFF;
constexpr uint8_t kReportStop = 0x08;
constexpr const char* kReports[] = {"1 NEXT without FOR",
                                    "2 Variable not found",
                                    "3 Subscript wrong",
                                    "4 Out of memory",
                                    "5 Out of screen",
                                    "6 Number too big",
                                    "7 RETURN without GOSUB",
                                    "8 End of file",
                                    "9 STOP statement",
                                    "A Invalid argument",
                                    "B Integer out of range",
                                    "C Nonsense in BASIC",
                                    "D BREAK - CONT repeats",
                                    "E Out of DATA",
                                    "F Invalid file name",
                                    "G No room for line",
                                    "H STOP in INPUT",
                                    "I FOR without NEXT",
                                    "J Invalid I/O device",
                                    "K Invalid colour",
                                    "L BREAK into program",
                                    "M RAMTOP no good",
                                    "N Statement lost",
                                    "O Invalid stream",
                                    "P FN without DEF",
                                    "Q Parameter error",
                                    "R Tape loading error"};

constexpr uint8_t kFlagC = 0x01;

// A frame in which the processor read port 0xFE this often with interrupts off was spent reading
// the tape: every loader samples the EAR bit thousands of times a second with interrupts off.
constexpr uint64_t kTapeReadsPerFrame = 64;
// The ROM is ready for typing this long after it first scans the keyboard.
constexpr uint64_t kSettleFrames = 25;
// A key is held this many frames, then released as long (the ROM needs a release between two
// presses of the same key).
constexpr uint64_t kKeyFrames = 5;
constexpr uint64_t kQuietFramesDone = 2 * TapeLoader::kFramesPerSecond;
constexpr uint64_t kMaxFrames = uint64_t{15} * 60 * TapeLoader::kFramesPerSecond;
constexpr uint64_t kMaxReadingAfterEnd = uint64_t{60} * TapeLoader::kFramesPerSecond;

// A key as (half-row, bit).
struct Key {
  uint8_t row, bit;
};
constexpr Key kEnter{6, 0}, kJ{6, 3}, kL{6, 1}, kP{5, 0}, kO{5, 1}, kA{1, 0}, kD{1, 2}, kSymbolShift{7, 1};

}  // namespace

TapeLoader::TapeLoader(TapeImage tape, SnapshotMachine machine, std::span<const uint8_t> rom, std::string name)
    : tape_(std::move(tape)),
      machine_(machine),
      name_(std::move(name)),
      frame_tstates_(machine == SnapshotMachine::k48K ? 69888 : 70908) {
  tape_length_ = tape_.Tstates();
  if (machine_ == SnapshotMachine::k48K) {
    image_.assign(kImage48Size, 0);
    std::copy_n(rom.begin(), std::min(rom.size(), kPageSize), image_.begin());
    rom1_offset_ = 0;
    page_map_ = {0, 1, 2, 3};
  } else {
    Check128Rom(rom);
    image_.assign(kImage128Size, 0);
    std::copy_n(rom.begin(), kPageSize, image_.begin() + kBankTable[8] * kPageSize);
    std::copy_n(rom.begin() + kPageSize, kPageSize, image_.begin() + kBankTable[9] * kPageSize);
    rom1_offset_ = kBankTable[9] * kPageSize;
    page_map_ = PageMapFor7ffd(0);
  }
  const uint8_t* rom1 = image_.data() + rom1_offset_;
  rom_trap_ = std::equal(std::begin(kLdBytesCode), std::end(kLdBytesCode), rom1 + kLdBytes) &&
              std::equal(std::begin(kSaLdRetCode), std::end(kSaLdRetCode), rom1 + kSaLdRet);
  if (rom_trap_) image_[rom1_offset_ + kLdBytes] = z80::kHookOpcode;
  report_trap_ = std::equal(std::begin(kError3Code), std::end(kError3Code), rom1 + kError3);
  if (report_trap_) image_[rom1_offset_ + kError3] = z80::kHookOpcode;

  cpu_.context = this;
  cpu_.FetchOpcode = cpu_.FetchOperand = cpu_.ReadMemory = &ReadByte;
  cpu_.WriteMemory = &WriteByte;
  cpu_.ReadPort = &ReadPort;
  cpu_.WritePort = &WritePort;
  cpu_.Hook = &Hook;
  z80::Power(cpu_, true);
  MapPages();
}

void TapeLoader::MapPages() {
  for (size_t page = 0; page < 4; ++page) {
    uint8_t* base = image_.data() + size_t{page_map_[page]} * kPageSize;
    cpu_.read_pages[page] = base;
    cpu_.write_pages[page] = page == 0 ? nullptr : base;  // the ROM is read-only
  }
}

uint8_t TapeLoader::ReadByte(void* context, uint16_t address) {
  auto* self = static_cast<TapeLoader*>(context);
  return self->image_[size_t{self->page_map_[address >> 14]} * kPageSize + (address & 0x3FFF)];
}

void TapeLoader::WriteByte(void* context, uint16_t address, uint8_t value) {
  auto* self = static_cast<TapeLoader*>(context);
  if (address < 0x4000) return;
  self->image_[size_t{self->page_map_[address >> 14]} * kPageSize + (address & 0x3FFF)] = value;
}

uint8_t TapeLoader::ReadPort(void* context, uint16_t port) {
  auto* self = static_cast<TapeLoader*>(context);
  if (!IsBeeperPort(port)) return 0xFF;
  if (!self->cpu_.iff1) ++self->reads_this_frame_;
  if (self->first_key_read_frame_ < 0) self->first_key_read_frame_ = static_cast<int64_t>(self->frames_);
  self->PlayTo(self->Now());
  const uint8_t keys = ReadKeyboardPort(port, self->keyboard_rows_, 0, true);
  return static_cast<uint8_t>((keys & 0xBF) | (self->level_ ? 0x40 : 0x00));
}

void TapeLoader::WritePort(void* context, uint16_t port, uint8_t value) {
  auto* self = static_cast<TapeLoader*>(context);
  if (self->machine_ != SnapshotMachine::k128K || DecodeWrite128(port) != PortWrite128::kPaging) return;
  if (self->port_7ffd_ & 0x20) return;  // paging locked until the next reset
  self->port_7ffd_ = value;
  self->page_map_ = PageMapFor7ffd(value);
  self->MapPages();
}

uint8_t TapeLoader::Hook(void* context, uint16_t pc) {
  auto* self = static_cast<TapeLoader*>(context);
  if (self->page_map_[0] != self->rom1_offset_ / kPageSize) return 0x00;  // hooks are in the BASIC ROM only
  if (pc == kError3 && self->report_trap_) {
    self->NoteReport(static_cast<uint8_t>(self->cpu_.hl & 0xFF));
    return kError3Code[0];
  }
  if (!self->rom_trap_ || pc != kLdBytes) return 0x00;
  if (self->LoadBlockAtOnce()) return z80::kHookOpcode;
  return kLdBytesCode[0];
}

size_t TapeLoader::SegmentOf(size_t pulse) const {
  size_t s = std::min(segment_, tape_.segments.size() - 1);
  while (s + 1 < tape_.segments.size() && tape_.segments[s + 1].first_pulse <= pulse) ++s;
  return s;
}

void TapeLoader::StartPulse(size_t pulse, uint64_t time) {
  next_pulse_ = pulse;
  next_time_ = time;
}

void TapeLoader::PlayTo(uint64_t time) {
  while (playing_ && next_time_ <= time) {
    if (next_pulse_ >= tape_.pulses.size()) {
      playing_ = false;
      ended_ = true;
      return;
    }
    const TapePulse& pulse = tape_.pulses[next_pulse_];
    if (pulse.flags & kPulseLow) {
      level_ = false;
    } else if (pulse.flags & kPulseHigh) {
      level_ = true;
    } else if (pulse.flags & kPulseEdge) {
      level_ = !level_;
    }
    segment_ = SegmentOf(next_pulse_);
    played_ += pulse.length;
    next_time_ += pulse.length;
    ++next_pulse_;
    // The last pulse plays out (the tape ends after it), whatever its flags say.
    const bool stop = (pulse.flags & kPulseStop) || ((pulse.flags & kPulseStop48) && machine_ == SnapshotMachine::k48K);
    if (stop && next_pulse_ < tape_.pulses.size()) playing_ = false;
  }
}

bool TapeLoader::LoadBlockAtOnce() {
  if (ended_ || tape_.segments.empty()) return false;
  PlayTo(Now());
  // The block under the tape head if its data has not begun, else the next one.
  size_t s = SegmentOf(next_pulse_);
  if (next_pulse_ > tape_.segments[s].data_pulse) ++s;
  // Blocks with no signal of their own (a stop-the-tape block, a pause) come between.
  while (s < tape_.segments.size() && !tape_.blocks[tape_.segments[s].block].rom_speed &&
         tape_.segments[s].end_pulse - tape_.segments[s].first_pulse <= 1) {
    ++s;
  }
  if (s >= tape_.segments.size()) return false;
  const TapeSegment& segment = tape_.segments[s];
  const TapeBlock& block = tape_.blocks[segment.block];
  if (!block.rom_speed) return false;

  // On entry A is the flag byte wanted, carry set for LOAD (clear for VERIFY), IX the address
  // and DE the length. The ROM reads the flag, DE bytes and one more, the checksum, which makes
  // the XOR of everything read zero.
  const uint8_t wanted = static_cast<uint8_t>(cpu_.af >> 8);
  const bool load = cpu_.af & kFlagC;
  const std::vector<uint8_t>& data = block.data;
  bool ok = data[0] == wanted;
  if (ok) {
    uint8_t parity = data[0];
    size_t read = 0;
    while (ok && cpu_.de > 0 && read + 1 < data.size()) {
      const uint8_t byte = data[read + 1];
      parity ^= byte;
      if (load) {
        WriteByte(this, cpu_.ix, byte);
      } else if (ReadByte(this, cpu_.ix) != byte) {
        ok = false;
      }
      ++read;
      cpu_.ix = static_cast<uint16_t>(cpu_.ix + 1);
      cpu_.de = static_cast<uint16_t>(cpu_.de - 1);
    }
    if (cpu_.de > 0 || read + 1 >= data.size()) {
      ok = false;  // the block ended first: the ROM would have timed out
    } else {
      parity ^= data[read + 1];
      ok = ok && parity == 0;
    }
  }
  const uint8_t flags = static_cast<uint8_t>(cpu_.af & 0xFF);
  cpu_.af = static_cast<uint16_t>(ok ? (flags | kFlagC) : (flags & ~kFlagC));  // A = 0, as the ROM leaves it
  cpu_.pc = kSaLdRet;  // the ROM's own way out: border back, interrupts on, RET
  ++trapped_blocks_;

  // The tape goes on after the block's data, in its pause.
  played_ = 0;
  for (size_t p = 0; p < segment.end_pulse; ++p) played_ += tape_.pulses[p].length;
  StartPulse(segment.end_pulse, Now());
  segment_ = s;
  level_ = false;
  if (!ended_) playing_ = true;
  return true;
}

void TapeLoader::TypeKeys(uint64_t frame) {
  keyboard_rows_.fill(0xFF);
  if (first_key_read_frame_ < 0 || ended_ || playing_ || next_pulse_ > 0) return;
  const uint64_t start = static_cast<uint64_t>(first_key_read_frame_) + kSettleFrames;
  if (frame < start) return;
  // The Sinclair 48K ROM: LOAD (J in keyword mode), two quotes (SYMBOL SHIFT + P), ENTER. Another
  // 48K ROM (OpenSE BASIC) takes the keyword spelt out. 128K: ENTER on the menu, whose first line
  // is the Tape Loader.
  static constexpr Key kKeys48[][2] = {{kJ, kJ}, {kSymbolShift, kP}, {kSymbolShift, kP}, {kEnter, kEnter}};
  static constexpr Key kSpelt48[][2] = {{kL, kL},           {kO, kO},           {kA, kA},        {kD, kD},
                                        {kSymbolShift, kP}, {kSymbolShift, kP}, {kEnter, kEnter}};
  static constexpr Key kKeys128[][2] = {{kEnter, kEnter}};
  const std::span<const Key[2]> keys = machine_ == SnapshotMachine::k128K ? std::span<const Key[2]>(kKeys128)
                                       : rom_trap_                        ? std::span<const Key[2]>(kKeys48)
                                                                          : std::span<const Key[2]>(kSpelt48);
  const size_t count = keys.size();
  const uint64_t step = (frame - start) / kKeyFrames;
  if (step >= 2 * count) {
    playing_ = true;  // typed: the tape starts
    StartPulse(0, Now());
    return;
  }
  if (step % 2 == 1) return;  // released between presses
  for (const Key& key : keys[step / 2]) {
    keyboard_rows_[key.row] = static_cast<uint8_t>(keyboard_rows_[key.row] & ~(1u << key.bit));
  }
}

void TapeLoader::NoteReport(uint8_t code) {
  const bool typed = playing_ || ended_ || next_pulse_ > 0;
  if (!typed) return;
  // "0 OK" and "9 STOP statement": a program that stopped on purpose.
  failed_report_ = code == kReportOk || code == kReportStop ? -1 : code;
}

void TapeLoader::CheckDone() {
  const bool reading = reads_this_frame_ >= kTapeReadsPerFrame;
  reads_this_frame_ = 0;
  // A program that runs after the report (a loader that catches its errors) has not failed.
  if (cpu_.pc >= 0x4000) failed_report_ = -1;
  quiet_frames_ = reading ? 0 : quiet_frames_ + 1;
  still_frames_ = playing_ ? 0 : still_frames_ + 1;
  if (ended_) reading_after_end_ = reading ? reading_after_end_ + 1 : 0;
  const bool typed = playing_ || ended_ || next_pulse_ > 0;
  if (!typed) return;
  if (!playing_ && !ended_ && reading) {
    playing_ = true;  // the program reads a stopped tape: it wants the rest
    StartPulse(next_pulse_, Now());
    return;
  }
  if (playing_) return;
  // Two seconds since the tape stopped in which the program did not read it, or its code in place.
  if (!reading && code_in_place && code_in_place(Image())) {
    done_ = true;
  } else if (std::min(quiet_frames_, still_frames_) >= kQuietFramesDone) {
    if (failed_report_ >= 0) throw std::runtime_error(FailedLoadMessage());
    done_ = true;
  }
}

std::string TapeLoader::FailedLoadMessage() const {
  // A ROM without the Sinclair ROM's tape routines (the free OpenSE BASIC) fails loaders that call
  // them; with the Sinclair ROM the load itself went wrong.
  if (!rom_trap_) {
    return name_ + " did not load on the free OpenSE ROM: its loader needs the Sinclair ROM (run scripts/get-roms)";
  }
  const auto code = static_cast<size_t>(failed_report_);
  if (code < std::size(kReports)) return name_ + " did not load: it stopped in BASIC with \"" + kReports[code] + "\"";
  return name_ + " did not load: it stopped in BASIC with an error";
}

bool TapeLoader::Run(int frames) {
  for (int i = 0; i < frames && !done_; ++i) {
    if (frames_ >= kMaxFrames || reading_after_end_ >= kMaxReadingAfterEnd) {
      throw std::runtime_error(name_ + " did not finish loading");
    }
    TypeKeys(frames_);
    // The frame's interrupt comes at its start, the line held for 32 T-states.
    run_start_ = elapsed_;
    z80::SetIntLine(cpu_, 1);
    uint64_t ran = z80::Run(cpu_, 32);
    z80::SetIntLine(cpu_, 0);
    run_start_ = elapsed_ + ran;
    ran += z80::Run(cpu_, frame_tstates_ - std::min(ran, frame_tstates_));
    elapsed_ += ran;
    PlayTo(elapsed_);
    ++frames_;
    CheckDone();
  }
  if (done_ && rom_trap_) image_[rom1_offset_ + kLdBytes] = kLdBytesCode[0];
  if (done_ && report_trap_) image_[rom1_offset_ + kError3] = kError3Code[0];
  return done_;
}

size_t TapeLoader::CurrentBlock() const {
  if (tape_.segments.empty()) return 0;
  return tape_.segments[std::min(segment_, tape_.segments.size() - 1)].block;
}

uint64_t TapeLoader::TapePosition() const { return std::min(played_, tape_length_); }

std::span<const uint8_t> TapeLoader::Screen() const {
  return std::span<const uint8_t>(image_).subspan(size_t{kBankTable[5]} * kPageSize, kScreenBytes);
}
