// Display benchmark: the main thread's display work per stepped frame, in a real window:
// the view's screen copies and texture uploads (the two parts of UpdateDisplay, as the shell calls
// it after each frame) and the map's draw call. What the GL then does on its own threads (llvmpipe's
// rasteriser, or a GPU) is waited for with glFinish and shown aside, as is the buffer swap.
// Three workloads, emulated untimed between frames:
//   - the shipped game in play, its 22 rooms fitted in the window;
//   - 1520 rooms (every data-texture slot a map uses), each moving a small sprite every frame,
//     all on screen, so all of them run;
//   - the same on four threads (three workers and the caller), so that the emulation takes longer
//     than the upload;
//   - the same 1520 rooms with every screen byte changed every frame, the worst case.
// Each frame also checks what its workload claims: how many rooms' screens changed, and that the
// display buffer then shows every ready room's screen.
//
// Each workload runs two ways, alternating every ten frames so that both see the same machine
// load: "overlap" as the program runs (RunFrame's calling thread sends the display rows of
// finished frame jobs while the other tiles still run; the rest goes up after RunFrame) and
// "serial" with every row sent after RunFrame. The main thread's figures are what follows
// RunFrame, while the workers wait; RunFrame's own time ("emulation", with the rows it sent) is
// shown beside it, since RunFrame and what follows must fit a 20 ms Spectrum frame together.
//
// Run under Xvfb (xvfb-run -a -s '-screen 0 1920x1080x24'). The figures are medians; the machine
// may be shared, so compare them with the reference line of the same run (one room) and the two
// ways with each other.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "machine/screen.h"
#include "machine/spectrum_48.h"
#include "map_fixture.h"
#include "mapview/display_update.h"
#include "modules/cc_game.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kWarmup = 10;
constexpr int kFrames = 150;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Every frame, XORs a 2-character-row tall column of 16 bytes into the top third of the screen,
// one byte further right each time: a small sprite on the move.
// With `whole_screen`, a code hook after the HALT also rewrites every screen byte each frame, in
// the frame job as a game's own drawing would: the worst case.
class SpriteGame : public Spectrum48 {
 public:
  explicit SpriteGame(bool whole_screen = false)
      : Spectrum48("Display Bench", "Display Bench.sna"), whole_screen_(whole_screen) {}
  void Load() override {
    memory_template.assign(0x10000, 0);
    memory_template[0x0038] = 0xFB;  // EI
    memory_template[0x0039] = 0xC9;  // RET
    // clang-format off
    const uint8_t program[] = {
        0xFB,              // 8000 EI
        0x76,              // 8001 loop: HALT
        0x2A, 0x00, 0x90,  // 8002 LD HL,(9000h)
        0x2C,              // 8005 INC L
        0x22, 0x00, 0x90,  // 8006 LD (9000h),HL
        0x0E, 0x02,        // 8009 LD C,2
        0x06, 0x08,        // 800B column: LD B,8
        0xE5,              // 800D PUSH HL
        0x7E,              // 800E row: LD A,(HL)
        0x2F,              // 800F CPL
        0x77,              // 8010 LD (HL),A
        0x24,              // 8011 INC H
        0x10, 0xFA,        // 8012 DJNZ row
        0xE1,              // 8014 POP HL
        0x7D,              // 8015 LD A,L
        0xC6, 0x20,        // 8016 ADD A,32
        0x6F,              // 8018 LD L,A
        0x0D,              // 8019 DEC C
        0x20, 0xEF,        // 801A JR NZ,column
        0x18, 0xE3,        // 801C JR loop
    };
    // clang-format on
    std::copy(std::begin(program), std::end(program), memory_template.begin() + 0x8000);
    memory_template[0x9000] = 0x00;
    memory_template[0x9001] = 0x40;
    for (size_t a = kAttributeAddress; a < kScreenAddress + kScreenBytes; ++a)
      memory_template[a] = 0x38;  // black on white
    cpu_template.pc = 0x8000;
    cpu_template.sp = 0xFF00;
    cpu_template.im = 1;
    cpu_template.options |= z80::kOptionHaltSkip;
    if (whole_screen_) {
      InstallCodeHook(memory_template, 0x8002, 0x2A, [](Tile& tile) {
        const uint8_t value = ++tile.memory[0x9100];
        std::memset(tile.memory.data() + kScreenAddress, value, kScreenBytes);
      });
    }
  }
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }

 private:
  bool whole_screen_;
};

std::vector<MapRoom> Grid(int columns, int rows) {
  std::vector<MapRoom> rooms;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) rooms.push_back({r * columns + c, c * 256, r * 192, 256, 192, 0, 0});
  }
  return rooms;
}

// A game attached to a view in the window, as the shell attaches one.
struct Bench {
  Bench(map_fixture::GlWindow& window, std::shared_ptr<Game> g) : game(std::move(g)) {
    view = std::make_shared<TileView>(window.window, window.context, 1.0f);
    game->view = view;
    view->game = game.get();
    game->AttachView();
    game->Start(false);
    view->CreateProgram();
    view->Resize();
  }
  ~Bench() {
    view->Release();
    view->game = nullptr;
  }
  // The whole map in the window, reached at once.
  void Fit() {
    SDL_KeyboardEvent end{};
    end.type = SDL_EVENT_KEY_DOWN;
    end.scancode = SDL_SCANCODE_END;
    end.key = SDLK_END;
    view->OnKeyDown(end);
    for (SmoothValue* v : {&view->x_value, &view->y_value, &view->zoom_value}) v->current = v->target;
    view->ApplyCamera();
  }
  void Step(std::vector<int32_t> keys = {}) {
    game->pressed_keys = std::move(keys);
    game->RunFrame();
    UpdateDisplay(*game, *view);
  }

  std::shared_ptr<Game> game;
  std::shared_ptr<TileView> view;
};

struct Figures {
  double emulation = 0;      // RunFrame on all workers (with the rows sent meanwhile)
  double sent_in_frame = 0;  // of which the caller spent sending display rows of finished jobs
  double copy = 0, upload = 0, draw = 0, total = 0, finish = 0, swap = 0, changed_rooms = 0;
  int32_t stale_slots = 0;  // slots that did not show their tile's screen after an update
};

// Ready tiles whose slot in the display buffer differs from their screen: must stay 0.
int32_t StaleSlots(const Game& game, const TileView& view) {
  int32_t stale = 0;
  for (const Tile& tile : game.tiles) {
    if (!tile.screen_ready || tile.screen_delay > 0) continue;
    const uint8_t* slot = view.display_buffer.data() + static_cast<size_t>(tile.index) * kScreenBytes;
    if (std::memcmp(slot, tile.memory.data() + kScreenAddress, kScreenBytes) != 0) ++stale;
  }
  return stale;
}

// The same frames measured two ways, alternating every kBlock frames so that both see the same
// machine load: as the program runs (the calling thread sends the display rows of finished jobs
// while the other tiles run) and with all rows sent after RunFrame (the upload wholly serial).
struct Comparison {
  Figures overlapped, serial;
};

constexpr int kBlock = 10;

Comparison Measure(Bench& bench, map_fixture::GlWindow& window) {
  struct Samples {
    std::vector<double> emulation, sent, copy, upload, draw, total, finish, swap, changed;
    int32_t stale = 0;
    Figures Medians() const {
      return {Median(emulation), Median(sent),   Median(copy), Median(upload),  Median(draw),
              Median(total),     Median(finish), Median(swap), Median(changed), stale};
    }
  } overlapped, serial;
  TileView& view = *bench.view;
  const std::function<void(size_t, size_t)> send = view.upload_settled_rows;
  double sent_ms = 0;
  const std::function<void(size_t, size_t)> timed_send = [&](size_t first, size_t end) {
    const Clock::time_point from = Clock::now();
    send(first, end);
    sent_ms += Ms(from, Clock::now());
  };
  std::vector<uint8_t> previous(bench.game->tiles.size() * kScreenBytes);
  for (int frame = 0; frame < kWarmup + 2 * kFrames; ++frame) {
    const bool overlap = (frame / kBlock) % 2 == 0;
    Samples& samples = overlap ? overlapped : serial;
    if (overlap) {
      view.upload_settled_rows = timed_send;
    } else {
      view.upload_settled_rows = nullptr;
    }
    sent_ms = 0;
    const Clock::time_point start = Clock::now();
    bench.game->RunFrame();
    const Clock::time_point ran = Clock::now();
    int32_t rooms_changed = 0;
    for (size_t i = 0; i < bench.game->tiles.size(); ++i) {
      const uint8_t* screen = bench.game->tiles[i].memory.data() + kScreenAddress;
      uint8_t* kept = previous.data() + i * kScreenBytes;
      if (std::memcmp(screen, kept, kScreenBytes) != 0) ++rooms_changed;
      std::memcpy(kept, screen, kScreenBytes);
    }
    glFinish();  // nothing of the last frame is left in flight
    // UpdateDisplay in its two parts (these workloads build no masks).
    const Clock::time_point t0 = Clock::now();
    CopyTileScreens(*bench.game, view);
    const Clock::time_point t1 = Clock::now();
    view.UploadChangedRows();
    const Clock::time_point t2 = Clock::now();
    view.ApplyCamera();
    view.Draw();
    const Clock::time_point t3 = Clock::now();
    glFinish();
    const Clock::time_point t4 = Clock::now();
    SDL_GL_SwapWindow(window.window);
    const Clock::time_point t5 = Clock::now();
    samples.stale = std::max(samples.stale, StaleSlots(*bench.game, view));
    if (frame < kWarmup) continue;
    samples.emulation.push_back(Ms(start, ran));
    samples.sent.push_back(sent_ms);
    samples.copy.push_back(Ms(t0, t1));
    samples.upload.push_back(Ms(t1, t2));
    samples.draw.push_back(Ms(t2, t3));
    samples.total.push_back(Ms(t0, t3));
    samples.finish.push_back(Ms(t3, t4));
    samples.swap.push_back(Ms(t4, t5));
    samples.changed.push_back(rooms_changed);
  }
  view.upload_settled_rows = send;
  return {overlapped.Medians(), serial.Medians()};
}

void PrintLine(const char* name, const char* mode, const Bench& bench, const Figures& f, double reference) {
  std::printf(
      "%-38s %-8s %4zu rooms %4.0f changed  copy %6.3f  upload %6.3f  draw %6.3f  main thread %6.3f ms"
      "  ratio %6.2f  (emulation %6.3f of which rows sent %6.3f, then rasterising %6.3f, swap %6.3f ms)%s\n",
      name, mode, bench.game->tiles.size(), f.changed_rooms, f.copy, f.upload, f.draw, f.total,
      f.total / std::max(1e-6, reference), f.emulation, f.sent_in_frame, f.finish, f.swap,
      f.stale_slots ? "  STALE SLOTS: the display buffer missed changes" : "");
}

void Print(const char* name, const Bench& bench, const Comparison& c, double reference) {
  PrintLine(name, "overlap", bench, c.overlapped, reference);
  PrintLine("", "serial", bench, c.serial, reference);
  std::printf("%-38s main thread after RunFrame: overlap/serial %.2f; RunFrame + after: overlap/serial %.2f\n", "",
              c.overlapped.total / std::max(1e-6, c.serial.total),
              (c.overlapped.emulation + c.overlapped.total) / std::max(1e-6, c.serial.emulation + c.serial.total));
}

}  // namespace

int main() {
  try {
    map_fixture::GlWindow window(kWidth, kHeight);
    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf(
        "window %d x %d, %u hardware threads, medians of %d stepped frames each way; main thread: copy + upload\n"
        "+ draw call after RunFrame; ratio: main thread against the serial reference; emulation: RunFrame on all\n"
        "workers, with the display rows its calling thread sent meanwhile\n",
        window.PixelWidth(), window.PixelHeight(), std::thread::hardware_concurrency(), kFrames);

    // Reference: one room, drawn full screen.
    double reference = 0;
    {
      auto game = std::make_shared<SpriteGame>();
      Bench bench(window, game);
      bench.Fit();
      const Comparison c = Measure(bench, window);
      reference = c.serial.total;
      Print("reference: one room", bench, c, reference);
    }
    {
      auto game = std::make_shared<CC_Game>();
      Bench bench(window, game);
      for (Cheat& cheat : game->GetCheats()) cheat.enabled = false;
      for (int i = 0; i < 20; ++i) bench.Step();
      for (int i = 0; i < 20 && game->tiles.size() == 1; ++i) bench.Step({SDL_SCANCODE_SPACE});
      if (game->tiles.size() != 22) throw std::runtime_error("Crystal Caverns did not open its map");
      bench.Fit();
      for (int i = 0; i < 20; ++i) bench.Step();
      Print("Crystal Caverns in play, fitted", bench, Measure(bench, window), reference);
    }
    {
      auto game = std::make_shared<SpriteGame>();
      Bench bench(window, game);
      game->BuildTiles(Grid(40, 38));
      bench.Fit();
      for (int i = 0; i < 5; ++i) bench.Step();
      Print("1520 rooms, a moving sprite each", bench, Measure(bench, window), reference);
      // Fewer cores for the emulation, so that it takes longer than the upload, as a heavier
      // game's would: how much of the upload the frame jobs can hide then.
      game->worker_pool.SetThreadCount(3);
      Print("the same on 4 threads", bench, Measure(bench, window), reference);
    }
    {
      auto game = std::make_shared<SpriteGame>(true);
      Bench bench(window, game);
      game->BuildTiles(Grid(40, 38));
      bench.Fit();
      for (int i = 0; i < 5; ++i) bench.Step();
      Print("1520 rooms, every screen byte changed", bench, Measure(bench, window), reference);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "display_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
