// SpectrumGame: what every emulated-Spectrum game shares. The processor and memory templates that
// tiles are made from, the scheduler that runs the due tiles on the worker threads each displayed
// frame, the keyboard half-rows, code hooks, the mask flood fill and the code-pattern finder.
//
// The machine side (memory and port functions, snapshot loading, 128K paging) is left to
// Spectrum48 and Spectrum128; the game side (Load, PatchTile, GetPanels, maps) to the modules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/game.h"
#include "machine/z80.h"

// One byte of a code pattern; an insignificant one matches anything.
struct CodePatternByte {
  uint8_t value = 0;
  bool significant = true;
};
using CodePattern = std::vector<CodePatternByte>;

// The 40 keys of the Spectrum keyboard as SDL scancodes, five per half-row, bit 0 to bit 4.
// Row r answers when address line A(8 + r) of a port read is low.
// clang-format off
inline constexpr std::array<int32_t, 40> kSpectrumKeys = {
    225, 29, 27, 6,  25,  // CAPS SHIFT (left Shift), Z, X, C, V
    4,   22, 7,  9,  10,  // A, S, D, F, G
    20,  26, 8,  21, 23,  // Q, W, E, R, T
    30,  31, 32, 33, 34,  // 1, 2, 3, 4, 5
    39,  38, 37, 36, 35,  // 0, 9, 8, 7, 6
    19,  18, 12, 24, 28,  // P, O, I, U, Y
    40,  15, 14, 13, 11,  // ENTER (Return), L, K, J, H
    44,  224, 16, 17, 5,  // SPACE, SYMBOL SHIFT (left Ctrl), M, N, B
};
// clang-format on
inline constexpr int32_t kRightShiftScancode = 229;  // also CAPS SHIFT
inline constexpr int32_t kRightCtrlScancode = 228;   // also SYMBOL SHIFT

class SpectrumGame : public Game {
 public:
  SpectrumGame(std::string title, std::string snapshot_name);

  // Game operations implemented here.
  MapRoom GetStartRoom() override;
  Tile CreateTile(const MapRoom& room) override;
  void EndTileFrame(Tile& tile) override;
  void RunFrame() override;
  std::string GetStatus() override;
  uint8_t TemplateByte(uint16_t address) override;
  void InstallCodeHook(std::vector<uint8_t>& memory, uint16_t address, uint8_t expected_opcode, CodeHook hook) override;
  uint8_t DispatchCodeHook(uint16_t address, Tile& tile) override;
  void BuildMask(Tile& tile, std::span<const uint8_t> screen, std::span<uint8_t> mask) override;
  void AttachView() override;
  void CopyTileState(const Tile& from, Tile& to) override;
  std::vector<ScreenPoint> GetMaskSeeds(const Tile& tile) override;
  // How the PC's keys and gamepad reach the Spectrum; game classes put their own keys first.
  std::vector<KeyLegend> GetKeys() override;
  // After a due tile's machine frames, in its frame job (on the job's thread, under the tile's
  // lock, before its screen goes to the view): a game's look at what the frame did. Base: nothing.
  virtual void AfterTileFrame(Tile& tile);

  // The machine side, in slot order after the Game operations.
  // Reads the ROM and the snapshot into the templates; returns the memory template for patching.
  virtual std::vector<uint8_t>& LoadSnapshot(const std::string& snapshot_name) = 0;
  virtual uint8_t ReadMemory(Tile& tile, uint16_t address) = 0;
  virtual void WriteMemory(Tile& tile, uint16_t address, uint8_t value) = 0;
  virtual uint8_t ReadPort(Tile& tile, uint16_t port) = 0;
  virtual void WritePort(Tile& tile, uint16_t port, uint8_t value) = 0;
  // A new tile's paging; nothing on the 48K machine.
  virtual void InitTilePaging(Tile& tile);
  // Points the tile's processor straight at the pages of the tile's memory that it may read and
  // write without the memory operations above (see Z80Cpu). Called whenever the memory or the
  // processor record may have changed under it: at creation, on a state copy, before every run
  // of a machine frame and after every code hook. Here: no pages, every access a call.
  virtual void MapTilePages(Tile& tile);

  // The first candidate address at which every significant byte of the pattern matches, if any.
  // The caller keeps candidate + pattern length within the memory.
  static std::optional<uint16_t> FindCodePattern(std::span<const uint8_t> memory, std::span<const uint16_t> candidates,
                                                 const CodePattern& pattern);
  static std::optional<uint16_t> FindCodePattern(std::span<const uint8_t> memory, uint16_t address,
                                                 const CodePattern& pattern);

  // The half-rows for a set of held SDL scancodes (bit clear = key held).
  static std::array<uint8_t, 8> KeyboardRows(std::span<const int32_t> pressed_keys);

  // One machine frame of a tile: ClockHz / 50 T-states with the interrupt line raised for the
  // last 32 of them (unless the frame was ended early). The caller holds the tile's lock.
  void RunMachineFrame(Tile& tile);
  // The scheduler's job for one due tile: locks it, then runs machine frames until its screen is
  // ready or the catch-up budget is spent, counting it as running, suspended or boosted.
  void RunTileFrame(Tile& tile);

  // Whether the tile's rectangle overlaps the window with the view's current camera.
  bool OnScreen(const Tile& tile, float zoom, float camera_x, float camera_y) const;

  // Members in their fixed order, after those of Game.
  Z80Cpu cpu_template{};
  std::vector<uint8_t> memory_template;
  uint8_t paging_byte = 0;
  int32_t running_count = 0;
  int32_t suspended_count = 0;
  int32_t boosted_count = 0;
  std::array<uint8_t, 8> keyboard_rows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<int32_t> run_list;
  // Per run_list position, while a frame's jobs run: 1 once the tile's frame job has finished
  // (read and written atomically). Kept so that no frame allocates.
  std::vector<uint8_t> jobs_done;

  // Machine frames a tile may run in one displayed frame while its room picture is unfinished.
  static constexpr int kCatchUpFrames = 51;
  // Tiles that are neither on screen nor focused started per displayed frame, at most.
  static constexpr int kStartsPerFrame = 33;

 private:
  struct FrameCounters;
  struct SharedRun;
  struct SettledRows;
  void RunTileJob(Tile& tile, FrameCounters& counters);

  // Calls of RunFrame on this game so far; the flash phase flips on every 16th.
  uint64_t run_frame_calls_ = 0;
};
