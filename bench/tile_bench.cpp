// Tile benchmark: N tiles (100, 500, 1520) of a busy 48K program, all on screen, each running one
// machine frame per displayed frame; then the same with the shipped game's tiles (Crystal Caverns
// through its module, every room in play, repeated over the map: 22, 500 and 1520 tiles).
// Measures tile-frames per second on one thread (every tile's frame job in turn on the main
// thread) and through RunFrame on all participants, and the parallel efficiency against the
// participant count. Because the machine may be busy with other work, it also measures what plain
// threads reach on the same jobs with no per-frame barrier and no waking of workers, and reports
// the scheduler's share of that; all of these are measured in short interleaved rounds and
// reported as medians. It also times RunFrame alone with the workers asleep before every frame,
// as in the program, where displayed frames are 20 ms apart. Then resident memory per tile, heap
// allocations per displayed frame (which must not grow with the tile count) and the processor time
// the idle program takes. Each workload is checked to still do what it claims: the busy program
// intact and still changing the screen, the game's tiles still in play in their own rooms.
// `--threads N` runs the pool with N participants, the calling thread included (default: one
// worker per hardware thread plus the caller, as in the program). Last lines:
// live_game_rooms_at_50fps=K for the game's tiles and live_rooms_at_50fps=K, the busy rooms this
// machine keeps at 50 machine frames a second with those participants.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "crystal_caverns_symbols.h"
#include "framework/tile.h"
#include "machine/screen.h"
#include "machine/spectrum_48.h"
#include "mapview/tile_view.h"
#include "modules/cc_game.h"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

// Counts every heap allocation of the process.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A program that never halts: it walks the display file incrementing every byte, forever, with
// interrupts on (IM 1, handler EI; RET). Its code must stay as placed (ProgramIntact).
class BusyGame : public Spectrum48 {
 public:
  BusyGame() : Spectrum48("Tile Bench", "Tile Bench.sna") {}
  void Load() override {
    memory_template.assign(0x10000, 0);
    memory_template[0x0038] = 0xFB;  // EI
    memory_template[0x0039] = 0xC9;  // RET
    // clang-format off
    const uint8_t program[] = {
        0xFB,              // 8000 EI
        0x21, 0x00, 0x40,  // 8001 loop: LD HL,0x4000
        0x01, 0x00, 0x1B,  // 8004 LD BC,6912
        0x7E,              // 8007 inner: LD A,(HL)
        0x3C,              // INC A
        0x77,              // LD (HL),A
        0x23,              // INC HL
        0x0B,              // DEC BC
        0x78,              // LD A,B
        0xB1,              // OR C
        0x20, 0xF7,        // JR NZ,inner
        0x18, 0xEF,        // JR loop
    };
    // clang-format on
    std::copy(std::begin(program), std::end(program), memory_template.begin() + 0x8000);
    cpu_template.pc = 0x8000;
    cpu_template.sp = 0xFF00;
    cpu_template.im = 1;
  }
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }

  bool ProgramIntact(const Tile& tile) const {
    return std::equal(memory_template.begin() + 0x8000, memory_template.begin() + 0x8012, tile.memory.begin() + 0x8000);
  }
};

// The shipped game in play: its 22 rooms' tiles, each as the real module left it once every room
// had drawn itself, repeated over the map; no room is focused (no keys, no sound).
struct ShippedGame {
  std::shared_ptr<CC_Game> game = std::make_shared<CC_Game>();
  std::vector<TileState> rooms;

  ShippedGame() {
    game->view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
    game->view->pixel_width = 1920;
    game->view->pixel_height = 1080;
    game->AttachView();
    game->Start(false);
    for (int i = 0; i < 20; ++i) game->RunFrame();
    for (int i = 0; i < 20 && game->tiles.size() == 1; ++i) {
      game->pressed_keys = {44};  // SPACE
      game->RunFrame();
    }
    game->pressed_keys.clear();
    game->view->SetZoom(1.0f, TileView::kNoPivot, TileView::kNoPivot, true);
    game->view->CenterOn(608, 320, true);
    for (int i = 0; i < 20; ++i) game->RunFrame();
    for (Tile& tile : game->tiles) rooms.emplace_back().Capture(tile);
    game->active_room = -1;
  }

  int32_t Room(size_t i) const { return rooms[i % rooms.size()].memory[crystal_caverns::kCurrentRoom]; }
  void Seed() {
    for (size_t i = 0; i < game->tiles.size(); ++i) rooms[i % rooms.size()].Restore(game->tiles[i]);
  }
  // Every tile still plays its own room.
  bool InPlay() const {
    for (const Tile& tile : game->tiles)
      if (tile.memory[crystal_caverns::kCurrentRoom] != tile.map_room.room) return false;
    return rooms.size() == 22;
  }
};

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Result {
  double one_thread = 0;     // tile-frames per second
  double all_threads = 0;    // tile-frames per second, through RunFrame
  double plain_threads = 0;  // tile-frames per second, fixed shares on plain threads
  double woken = 0;          // tile-frames per second, through RunFrame with the workers asleep
  double efficiency = 0;     // all_threads / (one_thread * hardware threads)
  double plain_efficiency = 0;
  double woken_efficiency = 0;
  double memory_per_tile = 0;
  double allocations_per_frame = 0;
};

// Repeats `step` (which runs `tile_frames` tile-frames) for at least `seconds`; tile-frames per second.
template <class Step>
double Rate(int tile_frames, double seconds, Step step) {
  step();  // warm-up
  int steps = 0;
  const auto start = std::chrono::steady_clock::now();
  do {
    step();
    ++steps;
  } while (Seconds(start) < seconds);
  return static_cast<double>(steps) * tile_frames / Seconds(start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Other programs may load the machine, and their load changes by the second. So the measurements
// are taken in short rounds, each measuring everything once, and each ratio is the median of the
// ratios within a round.
constexpr int kRounds = 9;
constexpr double kSlice = 0.12;  // seconds per measurement per round

// `room` numbers the tiles' rooms; `seed` gives the new tiles their states.
Result Measure(SpectrumGame& game, int tiles, unsigned participants, const std::function<int32_t(size_t)>& room,
               const std::function<void()>& seed) {
  const int columns = 40;
  std::vector<MapRoom> rooms;
  for (int i = 0; i < tiles; ++i)
    rooms.push_back({room(static_cast<size_t>(i)), (i % columns) * 256, (i / columns) * 192, 256, 192, 0, 0});
  // Every room in the window at zoom 1.
  game.view->pixel_width = columns * 256;
  game.view->pixel_height = (tiles / columns + 1) * 192;

  Result result;
  game.tiles.clear();
  malloc_trim(0);
  const size_t before = ResidentBytes();
  game.BuildTiles(rooms);
  seed();
  game.RunFrame();  // every tile starts and touches its memory
  result.memory_per_tile = static_cast<double>(ResidentBytes() - before) / tiles;

  const auto one_thread = [&] {
    return Rate(tiles, kSlice, [&] {
      for (Tile& tile : game.tiles) game.RunTileFrame(tile);
    });
  };
  // The reference: the same frame jobs on as many plain threads as RunFrame has participants,
  // taken from one long list of eight frames' jobs, with no barrier between frames.
  const auto plain_threads = [&] {
    return Rate(tiles * 8, kSlice, [&] {
      std::atomic<size_t> next{0};
      const size_t jobs = game.tiles.size() * 8;
      std::vector<std::jthread> threads;
      for (size_t t = 0; t < participants; ++t) {
        threads.emplace_back([&] {
          for (size_t j = next++; j < jobs; j = next++) game.RunTileFrame(game.tiles[j % game.tiles.size()]);
        });
      }
    });
  };
  uint64_t frames = 0, frame_allocations = 0;
  const auto all_threads = [&] {
    const uint64_t allocations_before = allocations.load();
    const double rate = Rate(tiles, kSlice, [&] {
      game.RunFrame();
      ++frames;
    });
    frame_allocations += allocations.load() - allocations_before;
    return rate;
  };
  // As in the program, where displayed frames are 20 ms apart and the workers sleep in between:
  // only the time inside RunFrame counts.
  const auto woken = [&] {
    double busy = 0;
    int steps = 0;
    for (const auto start = std::chrono::steady_clock::now(); Seconds(start) < kSlice; ++steps) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const auto frame = std::chrono::steady_clock::now();
      game.RunFrame();
      busy += Seconds(frame);
    }
    return static_cast<double>(steps) * tiles / busy;
  };

  std::vector<double> one, all, plain, wake, efficiency, plain_efficiency, woken_efficiency;
  for (int round = 0; round < kRounds; ++round) {
    one.push_back(one_thread());
    all.push_back(all_threads());
    plain.push_back(plain_threads());
    wake.push_back(woken());
    const double ideal = one.back() * participants;
    efficiency.push_back(all.back() / ideal);
    plain_efficiency.push_back(plain.back() / ideal);
    woken_efficiency.push_back(wake.back() / ideal);
  }
  result.one_thread = Median(one);
  result.all_threads = Median(all);
  result.plain_threads = Median(plain);
  result.woken = Median(wake);
  result.efficiency = Median(efficiency);
  result.plain_efficiency = Median(plain_efficiency);
  result.woken_efficiency = Median(woken_efficiency);
  result.allocations_per_frame = static_cast<double>(frame_allocations) / static_cast<double>(frames);
  if (game.running_count != tiles) std::printf("warning: %d of %d tiles ran\n", game.running_count, tiles);
  return result;
}

void Print(const char* workload, int tiles, const Result& r) {
  std::printf(
      "%s tiles=%d tile-frames/s: one_thread=%.0f all_threads=%.0f plain_threads=%.0f workers_asleep=%.0f | "
      "efficiency=%.2f (plain threads %.2f, scheduler/plain %.2f; workers asleep %.2f) | "
      "memory_per_tile=%.1f KB (%.1f KB above the 64 KB image) | allocations_per_frame=%.1f\n",
      workload, tiles, r.one_thread, r.all_threads, r.plain_threads, r.woken, r.efficiency, r.plain_efficiency,
      r.efficiency / r.plain_efficiency, r.woken_efficiency, r.memory_per_tile / 1024.0,
      (r.memory_per_tile - 65536.0) / 1024.0, r.allocations_per_frame);
}

}  // namespace

// Usage: tile_bench [--threads N]  (N participants, the calling thread included; default: one
// per hardware thread plus the caller, as in the program)
int main(int argc, char** argv) {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  size_t threads = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--threads") threads = static_cast<size_t>(std::max(1, std::atoi(argv[i + 1])));
  }

  BusyGame game;
  game.view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  game.view->zoom_value = SmoothValue{1.0f, 1.0f};
  game.view->x_value = SmoothValue{0.0f, 0.0f};
  game.view->y_value = SmoothValue{0.0f, 0.0f};
  game.AttachView();
  game.Start(false);
  ShippedGame shipped;
  shipped.game->view->zoom_value = SmoothValue{1.0f, 1.0f};
  shipped.game->view->x_value = SmoothValue{0.0f, 0.0f};
  shipped.game->view->y_value = SmoothValue{0.0f, 0.0f};
  if (threads) {
    game.worker_pool.SetThreadCount(threads - 1);
    shipped.game->worker_pool.SetThreadCount(threads - 1);
  }
  const unsigned participants = static_cast<unsigned>(game.worker_pool.ThreadCount() + 1);

  std::printf("hardware_threads=%u workers=%zu (plus the calling thread)\n", hardware, game.worker_pool.ThreadCount());
  double live_rooms = 0, live_game_rooms = 0;
  for (int tiles : {100, 500, 1520}) {
    const Result r = Measure(
        game, tiles, participants, [](size_t i) { return static_cast<int32_t>(i); }, [] {});
    Print("busy", tiles, r);
    const std::vector<uint8_t> screen(game.tiles[0].memory.begin() + kScreenAddress,
                                      game.tiles[0].memory.begin() + kScreenAddress + kScreenBytes);
    game.RunTileFrame(game.tiles[0]);
    const bool busy = !std::equal(screen.begin(), screen.end(), game.tiles[0].memory.begin() + kScreenAddress);
    if (!busy ||
        !std::all_of(game.tiles.begin(), game.tiles.end(), [&](const Tile& t) { return game.ProgramIntact(t); })) {
      std::printf("error: the busy program no longer walks the display file\n");
      return 1;
    }
    live_rooms = r.all_threads / 50.0;  // the largest map decides
  }
  for (int tiles : {22, 500, 1520}) {
    const Result r = Measure(
        *shipped.game, tiles, participants, [&](size_t i) { return shipped.Room(i); }, [&] { shipped.Seed(); });
    Print("game", tiles, r);
    if (!shipped.InPlay()) {
      std::printf("error: the shipped game's tiles are no longer in play in their rooms\n");
      return 1;
    }
    live_game_rooms = r.all_threads / 50.0;
  }
  // Idle workers must sleep, not poll: the processor time the whole program takes while nothing runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double idle_start = ProcessSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("idle_cpu=%.2f ms per second with %zu workers\n", (ProcessSeconds() - idle_start) * 1000.0,
              game.worker_pool.ThreadCount());
  std::printf("participants=%u\n", participants);
  std::printf("live_game_rooms_at_50fps=%d\n", static_cast<int>(live_game_rooms));
  std::printf("live_rooms_at_50fps=%d\n", static_cast<int>(live_rooms));
  return 0;
}
