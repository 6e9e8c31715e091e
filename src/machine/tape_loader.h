// TapeLoader: a Spectrum of its own that loads a tape as the real machine did. It powers on with
// its ROM, types the load command (48K: LOAD "" and ENTER, the keyword by its key on the Sinclair
// ROM and spelt out on another, such as OpenSE BASIC; 128K: ENTER on the menu's Tape Loader) and plays the tape's
// pulses into the EAR bit (bit 6) of port 0xFE as the program reads it. Where the ROM in use has the Sinclair ROM's
// byte loader (LD-BYTES at 0x0556), a block at the standard speed is put into memory at once when the ROM calls it, as
// emulators do; everything else, turbo and custom loaders, pauses and stop-the-tape blocks, plays as pulses.
//
// Loading is done when the tape has ended or stopped and either the program has not read it for
// two emulated seconds or `code_in_place` (a game module's check) accepts the memory. Every
// report of 48K BASIC passes ERROR-3 (0x0055) with its code in L, in the Sinclair ROM and OpenSE
// BASIC alike; it is hooked there, so that a load that ends with BASIC stopped on an error is
// told from one that worked (a loader that calls the Sinclair ROM's routines on OpenSE ends so). A stopped
// tape starts again when the program reads it. Reading the tape means reading port 0xFE often
// with interrupts off, as every loader does and a game's keyboard scan does not.
//
// What it does not model: contended memory, sound, the border, the 128K paging lock's effect on
// anything but paging. It runs unpaced; Run returns after the frames it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "machine/snapshot.h"
#include "machine/tape.h"
#include "machine/z80.h"

class TapeLoader {
 public:
  // `rom` is 48.rom (16K used) for the 48K machine, 128.rom (ROM 0 then ROM 1) for the 128K one;
  // `name` names the tape in messages.
  TapeLoader(TapeImage tape, SnapshotMachine machine, std::span<const uint8_t> rom, std::string name);
  TapeLoader(const TapeLoader&) = delete;
  TapeLoader& operator=(const TapeLoader&) = delete;

  // Runs up to `frames` machine frames, fewer once loading is done; returns Done(). Throws
  // std::runtime_error("<name> did not finish loading") after 15 emulated minutes, or once the
  // tape has ended and the program has gone on reading it for a minute. A load that would be done
  // while the machine sits in the ROM after BASIC reported an error (anything but "0 OK" and
  // "9 STOP statement", since the tape started, with no program running after it) did not load:
  // "<name> did not load: it stopped in BASIC with "<report>"", or on a ROM without the Sinclair
  // ROM's tape routines "<name> did not load on the free OpenSE ROM: its loader needs the
  // Sinclair ROM (run scripts/get-roms)".
  bool Run(int frames);
  bool Done() const { return done_; }

  // A game module's check of the memory (the machine's image, as Image()); may be empty.
  std::function<bool(std::span<const uint8_t> image)> code_in_place;

  // Where the tape is: the block being played (or last played), the T-states of the tape played
  // so far (a block the ROM took at once counts as played), and how long the whole tape is.
  size_t CurrentBlock() const;
  uint64_t TapePosition() const;
  uint64_t TapeLength() const { return tape_length_; }
  const TapeImage& Tape() const { return tape_; }
  // Emulated time since power-on, in T-states.
  uint64_t Elapsed() const { return elapsed_; }
  // Blocks the ROM took at once so far.
  int TrappedBlocks() const { return trapped_blocks_; }

  // The display file (6912 bytes of RAM 5), for showing the loading screen as it builds up.
  std::span<const uint8_t> Screen() const;

  // The machine state: the memory image as LoadSnapshotImage gives it (48K: the address space;
  // 128K: the ten banks of kBankTable), the processor and the 0x7FFD byte.
  std::span<const uint8_t> Image() const { return image_; }
  const Z80Cpu& Cpu() const { return cpu_; }
  uint8_t Paging() const { return port_7ffd_; }
  SnapshotMachine Machine() const { return machine_; }

  // Frames of a machine frame and the frame rate, as the game machines run them.
  static constexpr int kFramesPerSecond = 50;

 private:
  static uint8_t ReadByte(void* context, uint16_t address);
  static void WriteByte(void* context, uint16_t address, uint8_t value);
  static uint8_t ReadPort(void* context, uint16_t port);
  static void WritePort(void* context, uint16_t port, uint8_t value);
  static uint8_t Hook(void* context, uint16_t pc);

  void MapPages();
  uint64_t Now() const { return run_start_ + cpu_.cycles; }
  // Plays the tape up to `time`.
  void PlayTo(uint64_t time);
  void StartPulse(size_t pulse, uint64_t time);
  // The ROM's byte loader, done at once from a standard-speed block; false when the tape has none
  // to give it now (the ROM then reads the pulses itself).
  bool LoadBlockAtOnce();
  size_t SegmentOf(size_t pulse) const;
  void TypeKeys(uint64_t frame);
  void CheckDone();
  // The ROM reports `code` (ERR_NR's value: 0xFF "0 OK", else the report's number less one).
  void NoteReport(uint8_t code);
  std::string FailedLoadMessage() const;

  TapeImage tape_;
  SnapshotMachine machine_;
  std::string name_;
  std::vector<uint8_t> image_;
  Z80Cpu cpu_{};
  uint8_t port_7ffd_ = 0;
  std::array<uint8_t, 4> page_map_{};
  size_t rom1_offset_ = 0;  // where the 48K BASIC ROM (with LD-BYTES) lies in the image
  bool rom_trap_ = false;   // it has LD-BYTES where the Sinclair ROM has it
  bool report_trap_ = false;  // it has ERROR-3 where the Sinclair ROM has it
  std::array<uint8_t, 8> keyboard_rows_{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

  uint64_t frame_tstates_;
  uint64_t run_start_ = 0;  // absolute T-state at which the current z80::Run began
  uint64_t elapsed_ = 0;
  uint64_t frames_ = 0;

  // The tape.
  uint64_t tape_length_ = 0;
  size_t next_pulse_ = 0;   // the pulse that starts at next_time_
  uint64_t next_time_ = 0;  // absolute T-state
  uint64_t played_ = 0;     // tape T-states before next_pulse_
  bool level_ = false;
  bool playing_ = false;  // the motor runs (after the load command is typed; not while stopped)
  bool ended_ = false;
  size_t segment_ = 0;  // the segment of the pulse played last
  int trapped_blocks_ = 0;

  // What the program does with the tape.
  int64_t first_key_read_frame_ = -1;  // the frame the ROM first scanned the keyboard
  uint64_t reads_this_frame_ = 0;      // port 0xFE reads with interrupts off in this frame
  uint64_t quiet_frames_ = 0;          // frames in a row without reading the tape
  uint64_t still_frames_ = 0;          // frames in a row with the tape not playing
  uint64_t reading_after_end_ = 0;     // frames of reading since the tape ended
  int failed_report_ = -1;             // the error BASIC reported since the tape started, while nothing else ran
  bool done_ = false;
};
