// SpectrumGame: tiles from the templates, the per-frame scheduler, keyboard rows, code hooks,
// masks and code patterns.
#include "framework/spectrum_game.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "machine/screen.h"
#include "mapview/tile_view.h"

namespace {

constexpr uint64_t kInterruptWindow = 32;  // T-states the interrupt line stays high at a frame's end

// The processor callbacks of every tile: the context is the tile, the tile knows its game.
uint8_t TileReadMemory(void* context, uint16_t address) {
  Tile& tile = *static_cast<Tile*>(context);
  return tile.game->ReadMemory(tile, address);
}
void TileWriteMemory(void* context, uint16_t address, uint8_t value) {
  Tile& tile = *static_cast<Tile*>(context);
  tile.game->WriteMemory(tile, address, value);
}
uint8_t TileReadPort(void* context, uint16_t port) {
  Tile& tile = *static_cast<Tile*>(context);
  return tile.game->ReadPort(tile, port);
}
void TileWritePort(void* context, uint16_t port, uint8_t value) {
  Tile& tile = *static_cast<Tile*>(context);
  tile.game->WritePort(tile, port, value);
}
uint8_t TileHook(void* context, uint16_t address) {
  Tile& tile = *static_cast<Tile*>(context);
  return tile.game->DispatchCodeHook(address, tile);
}

}  // namespace

// The statistics of one RunFrame, counted by whichever thread runs each tile.
struct SpectrumGame::FrameCounters {
  std::atomic<int32_t> running{0};
  std::atomic<int32_t> suspended{0};
  std::atomic<int32_t> boosted{0};
};

// What the participants of one RunFrame share. It lives on the caller's stack: a worker task's last
// touch of it is counting the countdown down, and the caller is woken through the pool.
struct SpectrumGame::SharedRun {
  std::atomic<size_t> next{0};
  size_t length = 0;
  std::atomic<bool> abort{false};
  std::mutex error_mutex;
  std::exception_ptr error;
  std::atomic<uint64_t> countdown{0};
  std::atomic<size_t> finished{0};  // jobs done, counted only while display rows are sent meanwhile
  FrameCounters counters;
};

// The calling thread's share of the display upload while a frame's jobs run. During a frame a
// tile's slot of the display buffer is written by its own frame job alone, so a display row is
// done for this frame once the jobs of all listed tiles whose slots it touches have finished
// (what changes it afterwards marks it again, and the display update sends it then).
struct SpectrumGame::SettledRows {
  // Finished jobs between two looks while jobs remain: a few hundred display rows, so that each
  // call (which costs about as much as sending a few hundred kilobytes) sends many.
  static constexpr size_t kBatchJobs = 128;

  TileView* view;
  const std::vector<int32_t>& list;
  std::vector<uint8_t>& done;
  size_t finished_at_last_look = 0;

  // Sends the marked rows that are done, when at least min_jobs more jobs finished since the
  // last look. The listed tiles are in slot order; jobs are taken in list order up to `taken`.
  void Send(size_t finished, size_t taken, size_t min_jobs) {
    if (finished < finished_at_last_look + min_jobs) return;
    finished_at_last_look = finished;
    const size_t slot_bytes = static_cast<size_t>(view->vs.screen_bytes);
    const size_t pitch = static_cast<size_t>(view->data_pitch);
    const size_t rows = view->display_rows_changed.size();
    size_t from = 0;  // the done rows run from here to the next unfinished slot
    for (size_t position = 0; position < list.size() && from < rows; ++position) {
      if (position < taken && std::atomic_ref<uint8_t>(done[position]).load(std::memory_order_acquire)) continue;
      const size_t start = static_cast<size_t>(list[position]) * slot_bytes;
      if (start / pitch > from) view->upload_settled_rows(from, start / pitch);
      if (position >= taken) return;  // no later job has started
      from = std::max(from, (start + slot_bytes + pitch - 1) / pitch);
    }
    if (from < rows) view->upload_settled_rows(from, rows);
  }
};

SpectrumGame::SpectrumGame(std::string title, std::string snapshot_name)
    : Game(std::move(title), std::move(snapshot_name)) {}

MapRoom SpectrumGame::GetStartRoom() { return {0, 0, 0, kScreenWidth, kScreenHeight, 0, 0}; }

Tile SpectrumGame::CreateTile(const MapRoom& room) {
  Tile tile;
  tile.cpu = cpu_template;
  tile.cpu.context = nullptr;
  tile.cpu.FetchOpcode = TileReadMemory;
  tile.cpu.FetchOperand = TileReadMemory;
  tile.cpu.ReadMemory = TileReadMemory;
  tile.cpu.WriteMemory = TileWriteMemory;
  tile.cpu.ReadPort = TileReadPort;
  tile.cpu.WritePort = TileWritePort;
  tile.cpu.Hook = TileHook;
  tile.map_room = room;
  tile.index = 0;
  tile.screen_delay = 0;
  tile.active = true;
  tile.screen_ready = true;
  tile.started = false;
  tile.mask_dirty = false;
  tile.game = this;
  tile.memory = memory_template;
  tile.page_map = kInitialPageMap;
  tile.port_7ffd = 0;
  tile.frame_cycles = 0;
  tile.lock = std::make_unique<std::recursive_mutex>();
  InitTilePaging(tile);
  MapTilePages(tile);
  return tile;
}

void SpectrumGame::InitTilePaging(Tile&) {}

void SpectrumGame::AfterTileFrame(Tile&) {}

void SpectrumGame::MapTilePages(Tile& tile) {
  std::fill(std::begin(tile.cpu.read_pages), std::end(tile.cpu.read_pages), nullptr);
  std::fill(std::begin(tile.cpu.write_pages), std::end(tile.cpu.write_pages), nullptr);
}

void SpectrumGame::CopyTileState(const Tile& from, Tile& to) {
  if (from.map_room.room == to.map_room.room) return;
  TileState::Copy(from, to);  // same size: the destination keeps its buffer
  to.screen_ready = false;
  to.started = false;
}

// Run stops once its counter reaches the limit, and no limit of a frame exceeds the frame length,
// so the current instruction is the frame's last and the interrupt window is skipped.
void SpectrumGame::EndTileFrame(Tile& tile) { tile.cpu.cycles = static_cast<uint64_t>(ClockHz()) / 50; }

std::array<uint8_t, 8> SpectrumGame::KeyboardRows(std::span<const int32_t> pressed_keys) {
  std::array<uint8_t, 8> rows;
  rows.fill(0xFF);
  for (int32_t key : pressed_keys) {
    for (size_t i = 0; i < kSpectrumKeys.size(); ++i) {
      if (kSpectrumKeys[i] == key) rows[i / 5] &= static_cast<uint8_t>(~(1u << (i % 5)));
    }
    if (key == kRightShiftScancode) rows[0] &= 0xFE;
    if (key == kRightCtrlScancode) rows[7] &= 0xFD;
  }
  return rows;
}

bool SpectrumGame::OnScreen(const Tile& tile, float zoom, float camera_x, float camera_y) const {
  const MapRoom& m = tile.map_room;
  const float width = static_cast<float>(view->pixel_width);
  const float height = static_cast<float>(view->pixel_height);
  return std::trunc(camera_x + zoom * static_cast<float>(m.x)) < width &&
         std::trunc(camera_y + zoom * static_cast<float>(m.y)) < height &&
         std::trunc(camera_x + zoom * static_cast<float>(m.x + m.width - 1)) >= 0.0f &&
         std::trunc(camera_y + zoom * static_cast<float>(m.y + m.height - 1)) >= 0.0f;
}

void SpectrumGame::RunMachineFrame(Tile& tile) {
  const uint64_t frame = static_cast<uint64_t>(ClockHz()) / 50;
  tile.cpu.context = &tile;  // tiles move when the vector is rebuilt
  MapTilePages(tile);        // and states are copied into them between frames
  tile.frame_cycles = 0;
  tile.frame_cycles += z80::Run(tile.cpu, frame - kInterruptWindow);
  if (tile.frame_cycles < frame) {
    z80::SetIntLine(tile.cpu, 1);
    tile.frame_cycles += z80::Run(tile.cpu, kInterruptWindow);
    z80::SetIntLine(tile.cpu, 0);
  }
  tile.frame_cycles -= frame;
}

void SpectrumGame::RunTileJob(Tile& tile, FrameCounters& counters) {
  std::lock_guard<std::recursive_mutex> guard(*tile.lock);
  if (!tile.active) {
    counters.suspended.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  counters.running.fetch_add(1, std::memory_order_relaxed);
  for (int k = 0;; ++k) {
    RunMachineFrame(tile);
    if (tile.screen_ready) break;
    if (k == kCatchUpFrames - 1) {
      counters.boosted.fetch_add(1, std::memory_order_relaxed);
      tile.screen_ready = true;
      break;
    }
  }
  AfterTileFrame(tile);
  // The view's display update would copy this screen once every tile is done; copied here,
  // under the tile's lock, the copies of all rooms run in parallel with the emulation of the
  // others, and the display update only looks at the tiles that changed in other ways
  // (CopyTileScreens).
  if (view && tile.screen_delay <= 0) view->CopyTileScreen(tile.index, tile.memory);
}

void SpectrumGame::RunTileFrame(Tile& tile) {
  FrameCounters counters;
  RunTileJob(tile, counters);
}

void SpectrumGame::RunFrame() {
  keyboard_rows = KeyboardRows(pressed_keys);

  run_list.clear();
  run_list.reserve(tiles.size());
  float zoom = 0.0f, camera_x = 0.0f, camera_y = 0.0f;
  if (view) {
    // Where the camera is now; only the shell moves it on, once per drawn frame.
    zoom = view->zoom_value.current;
    camera_x = view->x_value.current / view->vs.scale_x;
    camera_y = view->y_value.current / view->vs.scale_y;
  }
  const int32_t focus = active_room;
  int32_t started_now = 0;
  for (size_t i = 0; i < tiles.size(); ++i) {
    Tile& tile = tiles[i];
    const bool on_screen = view && OnScreen(tile, zoom, camera_x, camera_y);
    const bool focused = tile.map_room.room == focus;
    // Off-screen starts are spread over frames so that a map expansion does not stall one.
    if (!on_screen && !focused && (tile.started || started_now >= kStartsPerFrame)) continue;
    if (!tile.started) {
      tile.started = true;
      ++started_now;
    }
    run_list.push_back(static_cast<int32_t>(i));
  }

  SharedRun run;
  if (!run_list.empty()) {
    run.length = run_list.size();
    const size_t participants = std::min(run_list.size(), worker_pool.ThreadCount() + 1);
    run.countdown.store(participants - 1);
    // With a view on screen, the calling thread sends the display rows of finished jobs between
    // its own jobs.
    const bool send_rows = view && view->upload_settled_rows && view->vs.screen_bytes > 0 && view->data_pitch > 0;
    if (send_rows) jobs_done.assign(run_list.size(), 0);
    SettledRows settled{view.get(), run_list, jobs_done};
    // Each participant takes the next listed tile until the list is done or one of them failed.
    auto participate = [this, send_rows](SharedRun& shared, SettledRows* rows) {
      while (!shared.abort.load(std::memory_order_relaxed)) {
        if (rows) rows->Send(shared.finished.load(), shared.next.load(), SettledRows::kBatchJobs);
        const size_t position = shared.next.fetch_add(1, std::memory_order_relaxed);
        if (position >= shared.length) return;
        try {
          RunTileJob(tiles[static_cast<size_t>(run_list[position])], shared.counters);
        } catch (...) {
          shared.abort.store(true);
          std::lock_guard<std::mutex> guard(shared.error_mutex);
          if (!shared.error) shared.error = std::current_exception();
          return;
        }
        if (send_rows) {
          std::atomic_ref<uint8_t>(jobs_done[position]).store(1, std::memory_order_release);
          shared.finished.fetch_add(1);
        }
      }
    };
    // The worker tasks are queued by value without allocating: a few pointers each.
    SharedRun* shared = &run;
    const auto worker_task = [this, participate, shared] {
      participate(*shared, nullptr);
      worker_pool.CountDown(shared->countdown);  // its last touch of `run`
    };
    worker_pool.PushCopies(participants - 1, worker_task, shared);
    participate(run, send_rows ? &settled : nullptr);
    if (send_rows) settled.Send(run.finished.load(), run.length, 1);  // while the last jobs finish
    // The list is done or abandoned: a task no worker has started yet would stop at once, so it
    // is taken back rather than waited for (a worker may not get a processor for milliseconds).
    const size_t unstarted = worker_pool.Withdraw(shared);
    if (unstarted != 0) run.countdown.fetch_sub(unstarted);
    worker_pool.WaitForZero(run.countdown);
    if (run.error) std::rethrow_exception(run.error);
  }
  const FrameCounters& counters = run.counters;

  // A task may queue further tasks; those run in this frame too.
  for (size_t i = 0; i < deferred_tasks.size(); ++i) {
    DeferredTask task = std::move(deferred_tasks[i]);
    task();
  }
  deferred_tasks.clear();

  running_count = counters.running.load();
  suspended_count = counters.suspended.load();
  boosted_count = counters.boosted.load();

  if (++run_frame_calls_ % 16 == 0 && view) view->ps.flash ^= 1;
}

std::string SpectrumGame::GetStatus() {
  return std::to_string(running_count) + " running, " + std::to_string(suspended_count) + " suspended, " +
         std::to_string(boosted_count) + " boosted";
}

uint8_t SpectrumGame::TemplateByte(uint16_t address) { return memory_template[address]; }

void SpectrumGame::InstallCodeHook(std::vector<uint8_t>& memory, uint16_t address, uint8_t expected_opcode,
                                   CodeHook hook) {
  const uint8_t found = memory[address];
  if (found == z80::kHookOpcode) throw std::logic_error("code already hooked");
  if (found != expected_opcode) throw std::runtime_error("incompatible code hook");
  memory[address] = z80::kHookOpcode;
  code_hooks.insert_or_assign(address, HookEntry{std::move(hook), expected_opcode});
}

uint8_t SpectrumGame::DispatchCodeHook(uint16_t address, Tile& tile) {
  auto entry = code_hooks.find(address);
  if (entry == code_hooks.end()) return 0x00;  // a genuine LD H,H: NOP has the same effect and time
  entry->second.hook(tile);
  MapTilePages(tile);  // a hook may have given the tile another state
  return tile.cpu.pc == address ? entry->second.opcode : z80::kHookOpcode;
}

void SpectrumGame::BuildMask(Tile& tile, std::span<const uint8_t> screen, std::span<uint8_t> mask) {
  std::vector<ScreenPoint> stack = GetMaskSeeds(tile);
  std::fill(mask.begin(), mask.end(), uint8_t{0});
  while (!stack.empty()) {
    const ScreenPoint point = stack.back();
    stack.pop_back();
    const uint32_t x = static_cast<uint32_t>(point.x);
    const uint32_t y = static_cast<uint32_t>(point.y);
    if (x >= kScreenWidth || y >= kScreenHeight) continue;
    const uint8_t attribute = screen[AttributeOffset(x, y)];
    if (InkColour(attribute) != 0 && PaperColour(attribute) != 0) continue;
    const size_t offset = BitmapOffset(x, y);
    const uint8_t bit = PixelBit(x);
    if (PixelColour(screen[offset], x, attribute, false) != 0) continue;
    if (mask[offset] & bit) continue;
    mask[offset] |= bit;
    stack.push_back({point.x, point.y + 1});
    stack.push_back({point.x, point.y - 1});
    stack.push_back({point.x + 1, point.y});
    stack.push_back({point.x - 1, point.y});
  }
}

void SpectrumGame::AttachView() {
  if (view) view->vs.screen_bytes = kScreenBytes;
}

std::vector<ScreenPoint> SpectrumGame::GetMaskSeeds(const Tile&) {
  return {{0, 0}, {kScreenWidth - 1, 0}, {kScreenWidth - 1, kScreenHeight - 1}, {0, kScreenHeight - 1}};
}

// As KeyboardRows reads them, and the Kempston byte the shell makes of the gamepad.
std::vector<KeyLegend> SpectrumGame::GetKeys() {
  return {{"letters, digits, Enter, Space", "the Spectrum's keys"},
          {"Shift / Ctrl", "CAPS SHIFT / SYMBOL SHIFT"},
          {"gamepad", "Kempston joystick (south button fires)"}};
}

std::optional<uint16_t> SpectrumGame::FindCodePattern(std::span<const uint8_t> memory,
                                                      std::span<const uint16_t> candidates,
                                                      const CodePattern& pattern) {
  for (uint16_t candidate : candidates) {
    bool match = true;
    for (size_t k = 0; k < pattern.size() && match; ++k) {
      match = !pattern[k].significant || memory[size_t{candidate} + k] == pattern[k].value;
    }
    if (match) return candidate;
  }
  return std::nullopt;
}

std::optional<uint16_t> SpectrumGame::FindCodePattern(std::span<const uint8_t> memory, uint16_t address,
                                                      const CodePattern& pattern) {
  return FindCodePattern(memory, std::span<const uint16_t>(&address, 1), pattern);
}
