// The scheduler: which tiles are due each displayed frame, running them on all workers, the
// catch-up budget, suspended and boosted tiles, failures in hooks, deferred tasks, and the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "framework/spectrum_game.h"
#include "framework/worker_pool.h"
#include "machine/screen.h"
#include "mapview/tile_view.h"
#include "support/code_game.h"
#include "support/error_of.h"

namespace {

using namespace std::chrono_literals;

// Every tile runs EI; JR $ at 0x8000, with an interrupt handler that counts machine frames in the
// byte at 0x9000 (INC (IY+0); EI; RET at 0x0038). A hook at 0x8001 (the JR) runs `on_loop` for
// whichever tile meets it.
class Scheduler : public ::testing::Test {
 protected:
  Scheduler() : game(MakeRom({{0x0038, {0xFD, 0x34, 0x00, 0xFB, 0xC9}}}), Program()) {
    game.install_hooks = [this](CodeGame48& g) {
      g.InstallCodeHook(g.memory_template, 0x8001, 0x18, [this](Tile& tile) {
        if (on_loop) on_loop(tile);
      });
    };
    game.Start(false);
  }
  static SnapshotBuilder Program() {
    SnapshotBuilder b;
    b.Place(0x8000, {0xFB, 0x18, 0xFE});
    b.iy = 0x9000;
    b.im = 1;
    return b;
  }
  // `count` rooms in a row, 256 pixels apart, room 0 first (it has the focus).
  void BuildRow(int count) {
    std::vector<MapRoom> rooms;
    for (int i = 0; i < count; ++i) rooms.push_back({i, i * 256, 0, 256, 192, 0, 0});
    game.BuildTiles(rooms);
  }
  // A window of width x height pixels at zoom 1, the map's origin at its top-left corner.
  void Show(int32_t width, int32_t height, float zoom = 1.0f, float x = 0.0f, float y = 0.0f) {
    if (!game.view) game.view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
    game.view->pixel_width = width;
    game.view->pixel_height = height;
    game.view->zoom_value = SmoothValue{zoom, zoom};
    game.view->x_value = SmoothValue{x, x};
    game.view->y_value = SmoothValue{y, y};
  }
  std::string RunFrameError() {
    return ErrorOf<std::runtime_error>([&] { game.RunFrame(); });
  }
  static int Frames(const Tile& tile) { return tile.memory[0x9000]; }
  int Started() {
    return static_cast<int>(
        std::count_if(game.tiles.begin(), game.tiles.end(), [](const Tile& t) { return t.started; }));
  }

  std::function<void(Tile&)> on_loop;
  CodeGame48 game;
};

TEST_F(Scheduler, EveryDueTileRunsOnceAFrameOnAllWorkers) {
  const int count = static_cast<int>(3 * (game.worker_pool.ThreadCount() + 1) + 5);
  BuildRow(count);
  Show(256 * count, 192);
  std::vector<std::atomic<int>> loops(static_cast<size_t>(count));
  on_loop = [&](Tile& tile) { ++loops[static_cast<size_t>(tile.index)]; };
  for (int frame = 1; frame <= 3; ++frame) {
    game.RunFrame();
    EXPECT_EQ(game.running_count, count);
    EXPECT_EQ(game.suspended_count, 0);
    EXPECT_EQ(game.boosted_count, 0);
    for (const Tile& tile : game.tiles) ASSERT_EQ(Frames(tile), frame) << "tile " << tile.index;
  }
  // Each machine frame meets the hooked JR thousands of times, on whichever thread ran it.
  for (auto& n : loops) EXPECT_GT(n.load(), 3 * 1000);
  EXPECT_EQ(game.GetStatus(), std::to_string(count) + " running, 0 suspended, 0 boosted");
}

// 100 tiles none of which is on screen: started 33 a frame, the focused one counting among the
// first 33 and running every frame.
TEST_F(Scheduler, OffScreenTilesStartThirtyThreeAFrame) {
  BuildRow(100);
  Show(100, 100, 1.0f, 0.0f, 1000.0f);  // the window looks far below the map
  const int expected_started[] = {33, 66, 99, 100, 100};
  const int expected_running[] = {33, 34, 34, 2, 1};
  for (int frame = 0; frame < 5; ++frame) {
    game.RunFrame();
    EXPECT_EQ(Started(), expected_started[frame]) << frame;
    EXPECT_EQ(game.running_count, expected_running[frame]) << frame;
  }
  EXPECT_EQ(Frames(game.tiles[0]), 5);
  EXPECT_EQ(Frames(game.tiles[1]), 1);   // started in frame 1, then left alone
  EXPECT_EQ(Frames(game.tiles[99]), 1);  // started in frame 4
}

// Window 100x100: a room counts as on screen when any of its pixels truncates into the window.
TEST_F(Scheduler, OnScreenTilesAreDueEveryFrame) {
  struct Case {
    MapRoom room;
    float zoom, x, y;
    bool on_screen;
  };
  const std::vector<Case> cases = {
      {{1, 99, 0, 10, 10, 0, 0}, 1.0f, 0.0f, 0.0f, true},
      {{1, 100, 0, 10, 10, 0, 0}, 1.0f, 0.0f, 0.0f, false},
      {{1, -9, 0, 10, 10, 0, 0}, 1.0f, 0.0f, 0.0f, true},
      {{1, -10, 0, 10, 10, 0, 0}, 1.0f, 0.0f, 0.0f, false},
      {{1, 0, 99, 10, 10, 0, 0}, 1.0f, 0.0f, 0.0f, true},
      {{1, 0, 100, 10, 10, 0, 0}, 1.0f, 0.0f, 0.0f, false},
      {{1, 0, -10, 10, 10, 0, 0}, 1.0f, 0.0f, 0.0f, false},
      {{1, 199, 0, 10, 10, 0, 0}, 0.5f, 0.0f, 0.0f, true},  // 99.5 truncates to 99
      {{1, 200, 0, 10, 10, 0, 0}, 0.5f, 0.0f, 0.0f, false},
      {{1, -10, 0, 10, 10, 0, 0}, 1.0f, 0.9f, 0.0f, true},    // -1 + 0.9 truncates to 0
      {{1, 150, 0, 10, 10, 0, 0}, 1.0f, -60.0f, 0.0f, true},  // camera offset -60
      {{1, 0, 0, 10, 10, 0, 0}, 1.0f, -10.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    game.BuildTiles({{0, 0, 5000, 8, 8, 0, 0}, c.room});
    Show(100, 100, c.zoom, c.x, c.y);
    game.view->vs.scale_x = 1.0f;
    game.RunFrame();  // both start
    game.RunFrame();
    EXPECT_EQ(Frames(game.tiles[1]), c.on_screen ? 2 : 1) << c.room.x << "," << c.room.y << " zoom " << c.zoom;
  }
  // The camera offset is stored multiplied by the scale.
  game.BuildTiles({{0, 0, 5000, 8, 8, 0, 0}, {1, 35, 0, 10, 10, 0, 0}});
  Show(100, 100, 1.0f, 120.0f, 0.0f);
  game.view->vs.scale_x = 2.0f;
  game.RunFrame();
  game.RunFrame();
  EXPECT_EQ(Frames(game.tiles[1]), 2);
}

// In the middle of a glide the frame decides what is on screen where the camera is now, and leaves
// the springs as they were: only the shell moves them on, once per drawn frame.
TEST_F(Scheduler, CameraSpringsAreReadNotAdvanced) {
  game.BuildTiles({{0, 0, 5000, 8, 8, 0, 0}, {1, 50, 0, 10, 10, 0, 0}});
  Show(100, 100);
  game.view->vs.scale_x = 1.0f;
  game.view->vs.scale_y = 1.0f;
  // Set off a second ago towards a camera that no longer shows room 1 (and a zoom that would).
  const int64_t then = SmoothValue::NowNs() - 1'000'000'000;
  game.view->x_value.SetTarget(-1000.0f, false, then);
  game.view->zoom_value.SetTarget(0.5f, false, then);
  const SmoothValue x = game.view->x_value, y = game.view->y_value, zoom = game.view->zoom_value;
  game.RunFrame();  // both start
  game.RunFrame();
  EXPECT_EQ(Frames(game.tiles[1]), 2);
  for (const auto& [after, before] :
       {std::pair{&game.view->x_value, &x}, {&game.view->y_value, &y}, {&game.view->zoom_value, &zoom}}) {
    EXPECT_EQ(after->current, before->current);
    EXPECT_EQ(after->velocity, before->velocity);
    EXPECT_EQ(after->last_ns, before->last_ns);
  }
}

// A tile whose picture is not finished catches up within the same displayed frame: it runs
// until its game reports the screen ready, or 51 machine frames and is then counted as boosted.
TEST_F(Scheduler, CatchUpBudget) {
  BuildRow(3);
  game.RunFrame();
  game.tiles[1].screen_ready = false;  // never reported ready
  game.tiles[2].screen_ready = false;  // ready during its 5th machine frame
  on_loop = [](Tile& tile) {
    if (tile.index == 2 && tile.memory[0x9000] == 5) tile.screen_ready = true;
  };
  game.tiles[1].started = false;
  game.tiles[2].started = false;
  game.RunFrame();
  EXPECT_EQ(Frames(game.tiles[0]), 2);
  EXPECT_EQ(Frames(game.tiles[1]), 1 + 51);
  EXPECT_EQ(Frames(game.tiles[2]), 1 + 5);
  EXPECT_TRUE(game.tiles[1].screen_ready);
  EXPECT_EQ(game.running_count, 3);
  EXPECT_EQ(game.boosted_count, 1);
  game.RunFrame();
  EXPECT_EQ(Frames(game.tiles[0]), 3);
  EXPECT_EQ(game.boosted_count, 0);
}

TEST_F(Scheduler, InactiveDueTilesAreSuspended) {
  BuildRow(3);
  Show(256 * 3, 192);
  game.tiles[1].active = false;
  game.tiles[0].active = false;  // even the focused one
  game.RunFrame();
  EXPECT_EQ(game.running_count, 1);
  EXPECT_EQ(game.suspended_count, 2);
  EXPECT_EQ(game.GetStatus(), "1 running, 2 suspended, 0 boosted");
  EXPECT_EQ(Frames(game.tiles[1]), 0);
  EXPECT_EQ(game.tiles[1].cpu.pc, game.cpu_template.pc);
  EXPECT_EQ(game.tiles[1].cpu.r, game.cpu_template.r);
  EXPECT_EQ(Frames(game.tiles[2]), 1);
}

// A hook that throws stops the frame: the first exception leaves RunFrame once every participant
// is done, every tile lock is free, the deferred tasks stay queued and the counts keep last frame's.
TEST_F(Scheduler, AThrowingHookEndsTheFrameWithEveryLockReleased) {
  const int count = static_cast<int>(2 * (game.worker_pool.ThreadCount() + 1) + 3);
  BuildRow(count);
  Show(256 * count, 192);
  game.RunFrame();
  ASSERT_EQ(game.running_count, count);

  std::atomic<bool> slow_started{false}, slow_done{false};
  on_loop = [&](Tile& tile) {
    if (tile.index == 1 && !slow_started) {
      slow_started = true;
      std::this_thread::sleep_for(30ms);
      slow_done = true;
    }
    if (tile.index == 2) {
      // Make sure the slow tile is being run by another participant before failing.
      for (auto until = std::chrono::steady_clock::now() + 2s;
           !slow_started && std::chrono::steady_clock::now() < until;) {
        std::this_thread::yield();
      }
      throw std::runtime_error("hook failed in room 2");
    }
  };
  bool task_ran = false;
  game.deferred_tasks.push_back([&] { task_ran = true; });
  game.running_count = -1;
  EXPECT_EQ(RunFrameError(), "hook failed in room 2");
  EXPECT_TRUE(slow_done);
  EXPECT_FALSE(task_ran);
  EXPECT_EQ(game.deferred_tasks.size(), 1u);
  EXPECT_EQ(game.running_count, -1);
  // The main thread may have run a tile itself: ask another thread, which a held recursive
  // mutex would refuse.
  std::thread checker([&] {
    for (Tile& tile : game.tiles) {
      EXPECT_TRUE(tile.lock->try_lock()) << "tile " << tile.index;
      tile.lock->unlock();
    }
  });
  checker.join();

  on_loop = nullptr;
  game.RunFrame();
  EXPECT_TRUE(task_ran);
  EXPECT_TRUE(game.deferred_tasks.empty());
  EXPECT_EQ(game.running_count, count);
}

// With nothing due, no tile runs, yet deferred tasks run (in order, and those they queue too)
// and the counts become zero.
TEST_F(Scheduler, EmptyRunListStillRunsDeferredTasks) {
  BuildRow(10);
  game.active_room = 999;  // no tile has the focus, none is on screen (no view)
  game.RunFrame();
  ASSERT_EQ(Started(), 10);
  std::vector<int> order;
  game.deferred_tasks.push_back([&] {
    order.push_back(1);
    game.deferred_tasks.push_back([&] { order.push_back(3); });
  });
  game.deferred_tasks.push_back([&] { order.push_back(2); });
  game.boosted_count = 7;
  game.RunFrame();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(game.deferred_tasks.empty());
  EXPECT_EQ(game.GetStatus(), "0 running, 0 suspended, 0 boosted");
  for (const Tile& tile : game.tiles) EXPECT_EQ(Frames(tile), 1);
}

// The participants are the caller plus as many workers as there are tiles beyond the first,
// up to the whole pool: which threads ran the tiles, for pools of a few sizes.
TEST_F(Scheduler, ParticipantsAreTheCallerAndUpToEveryWorker) {
  struct Case {
    size_t workers;
    int tiles;
  };
  for (const Case c : {Case{1, 12}, Case{1, 1}, Case{4, 1}, Case{3, 3}, Case{2, 9}}) {
    game.worker_pool.SetThreadCount(c.workers);
    ASSERT_EQ(game.worker_pool.ThreadCount(), c.workers);
    BuildRow(c.tiles);
    Show(256 * c.tiles, 192);
    const size_t participants = std::min(static_cast<size_t>(c.tiles), c.workers + 1);
    // The first hook call of each tile notes its thread and, until every participant has shown
    // up, holds that thread there, so that the others must take the remaining tiles.
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::thread::id> ran_on(static_cast<size_t>(c.tiles));
    on_loop = [&](Tile& tile) {
      std::thread::id& owner = ran_on[static_cast<size_t>(tile.index)];
      if (owner != std::thread::id{}) return;
      owner = std::this_thread::get_id();
      std::unique_lock<std::mutex> guard(mutex);
      threads.insert(owner);
      for (auto until = std::chrono::steady_clock::now() + 2s;
           threads.size() < participants && std::chrono::steady_clock::now() < until;) {
        guard.unlock();
        std::this_thread::yield();
        guard.lock();
      }
    };
    for (int frame = 1; frame <= 2; ++frame) {
      std::fill(ran_on.begin(), ran_on.end(), std::thread::id{});
      threads.clear();
      game.RunFrame();
      EXPECT_EQ(game.running_count, c.tiles);
      for (const Tile& tile : game.tiles) ASSERT_EQ(Frames(tile), frame) << "tile " << tile.index;
      EXPECT_EQ(threads.size(), participants) << c.workers << " workers, " << c.tiles << " tiles";
      EXPECT_TRUE(threads.count(std::this_thread::get_id())) << "the caller takes part";
    }
    on_loop = nullptr;
  }
}

// A worker that does not get to run (here: busy with something else) must not hold the frame
// up: the caller runs every tile itself and takes its queued task back.
TEST_F(Scheduler, AWorkerThatNeverStartsDoesNotHoldTheFrame) {
  game.worker_pool.SetThreadCount(1);
  BuildRow(5);
  Show(256 * 5, 192);
  std::atomic<bool> frame_done{false}, timed_out{false};
  game.worker_pool.Push([&] {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!frame_done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    timed_out = !frame_done;
  });
  std::vector<std::thread::id> ran_on(5);
  on_loop = [&](Tile& tile) { ran_on[static_cast<size_t>(tile.index)] = std::this_thread::get_id(); };
  game.RunFrame();
  frame_done = true;
  EXPECT_EQ(game.running_count, 5);
  for (const Tile& tile : game.tiles) {
    EXPECT_EQ(Frames(tile), 1);
    EXPECT_EQ(ran_on[static_cast<size_t>(tile.index)], std::this_thread::get_id());
  }
  game.worker_pool.SetThreadCount(1);  // joins the worker
  EXPECT_FALSE(timed_out) << "RunFrame waited for the busy worker";
}

TEST_F(Scheduler, FlashPhaseTogglesEverySixteenthFrame) {
  Show(256, 192);
  std::vector<int> toggles;
  int flash = game.view->ps.flash;
  for (int call = 0; call < 32; ++call) {
    game.RunFrame();
    if (game.view->ps.flash != flash) toggles.push_back(call);
    flash = game.view->ps.flash;
  }
  ASSERT_EQ(toggles.size(), 2u);
  EXPECT_EQ(toggles[1] - toggles[0], 16);
}

// Each game counts its own frames: a game started afresh flips first on its 16th frame, however
// many frames another game of the same program has run in between.
TEST_F(Scheduler, EachGameCountsItsOwnFramesForTheFlashPhase) {
  Show(256, 192);
  CodeGame48 other(MakeRom({}), Program());
  other.Start(false);
  other.view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  std::vector<int> toggles, other_toggles;
  for (int call = 0; call < 32; ++call) {
    const int flash = game.view->ps.flash;
    game.RunFrame();
    if (game.view->ps.flash != flash) toggles.push_back(call);
    for (int k = 0; k < 3; ++k) {
      const int other_flash = other.view->ps.flash;
      other.RunFrame();
      if (other.view->ps.flash != other_flash) other_toggles.push_back(3 * call + k);
    }
  }
  EXPECT_EQ(toggles, (std::vector<int>{15, 31}));
  EXPECT_EQ(other_toggles, (std::vector<int>{15, 31, 47, 63, 79, 95}));
}

TEST_F(Scheduler, TilesThatRanCopyTheirScreensIntoTheViewAtTheEndOfTheirJobs) {
  const int count = static_cast<int>(2 * (game.worker_pool.ThreadCount() + 1) + 3);
  BuildRow(count);
  Show(256 * (count - 2), 192);  // the last two rooms are off screen
  // The view's buffers as its program would size them, without a GL context.
  TileView& view = *game.view;
  game.AttachView();
  view.data_pitch = TileView::kDataPitch;
  view.data_rows = 5184;
  view.display_buffer.assign(size_t{2048} * 5184, 0);
  view.display_rows_changed.assign(5184, 0);
  // Each tile draws its frame count all over its screen, in its own job.
  on_loop = [](Tile& tile) { std::fill_n(tile.memory.begin() + kScreenAddress, kScreenBytes, tile.memory[0x9000]); };
  auto slot = [&](int i) { return view.display_buffer.begin() + i * kScreenBytes; };
  auto shows = [&](int i) {
    return std::equal(slot(i), slot(i) + kScreenBytes, game.tiles[i].memory.begin() + kScreenAddress);
  };
  game.RunFrame();
  game.RunFrame();  // the off-screen rooms ran once, when they started
  std::fill(view.display_rows_changed.begin(), view.display_rows_changed.end(), 0);
  for (int frame = 0; frame < 3; ++frame) {
    game.RunFrame();
    for (int i = 0; i < count - 2; ++i) EXPECT_TRUE(shows(i)) << i;
  }
  // Rows of the on-screen slots were marked for upload, the off-screen ones' not: they did not run.
  const size_t last_running_row = (size_t{6912} * (count - 2) - 1) / 2048;
  for (size_t row = 0; row <= last_running_row; ++row) EXPECT_EQ(view.display_rows_changed[row], 1) << row;
  const size_t first_still_row = (size_t{6912} * (count - 2)) / 2048 + 1;
  for (size_t row = first_still_row; row < 5184; ++row) ASSERT_EQ(view.display_rows_changed[row], 0) << row;
  EXPECT_FALSE(std::equal(slot(count - 1), slot(count - 1) + 6912, slot(0)));
}

TEST(WorkerPool, RunsEveryTaskAndFinishesTheQueueBeforeJoining) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(2);
    EXPECT_EQ(pool.ThreadCount(), 2u);
    for (int i = 0; i < 100; ++i) pool.Push([&] { ++done; });
    pool.PushCopies(50, [&done] { done += 2; });
  }
  EXPECT_EQ(done.load(), 200);
  WorkerPool all;
  EXPECT_EQ(all.ThreadCount(), std::max(1u, std::thread::hardware_concurrency()));
  all.SetThreadCount(3);
  EXPECT_EQ(all.ThreadCount(), 3u);
  all.SetThreadCount(0);
  EXPECT_EQ(all.ThreadCount(), std::max(1u, std::thread::hardware_concurrency()));
}

// One worker takes the tasks in the order they were queued, across the queue's growth, whether
// it polls or sleeps between them; tasks too large to be stored inline own their captures.
TEST(WorkerPool, OneWorkerKeepsQueueOrder) {
  std::vector<int> order;
  std::vector<int> expected;
  {
    WorkerPool pool(1);
    std::atomic<bool> release{false};
    pool.Push([&] {
      while (!release) std::this_thread::yield();
    });
    for (int i = 0; i < 300; ++i) {
      std::array<char, 100> padding{};
      padding[0] = static_cast<char>(i);
      auto owned = std::make_unique<int>(i);
      if (i % 3 == 0) {
        pool.Push([&order, owned = std::move(owned)] { order.push_back(*owned); });
      } else {
        pool.Push([&order, padding, i] { order.push_back(i + padding[1]); });
      }
      expected.push_back(i);
    }
    release = true;
    std::this_thread::sleep_for(5ms);  // the worker falls asleep between these
    for (int i = 300; i < 310; ++i) {
      pool.Push([&order, i] { order.push_back(i); });
      expected.push_back(i);
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_EQ(order, expected);
}

// Withdraw takes back only the given owner's unstarted tasks; the rest keep their order.
TEST(WorkerPool, WithdrawTakesBackOneOwnersQueuedTasks) {
  std::vector<char> ran;
  int mine = 0, theirs = 0;
  size_t withdrawn = 0;
  {
    WorkerPool pool(1);
    std::atomic<bool> release{false};
    pool.Push([&] {
      while (!release) std::this_thread::yield();
    });
    const auto my_task = [&ran] { ran.push_back('m'); };
    const auto their_task = [&ran] { ran.push_back('t'); };
    pool.PushCopies(5, my_task, &mine);
    pool.Push([&ran] { ran.push_back('x'); });
    pool.PushCopies(3, their_task, &theirs);
    pool.PushCopies(2, my_task, &mine);
    withdrawn = pool.Withdraw(&mine);
    EXPECT_EQ(pool.Withdraw(&mine), 0u);
    pool.Push([&ran] { ran.push_back('y'); });
    release = true;
  }
  EXPECT_EQ(withdrawn, 7u);
  EXPECT_EQ(std::string(ran.begin(), ran.end()), "xttty");
}

// A caller waits for its batch and may drop the countdown as soon as the wait returns, while the
// tasks are still unwinding from CountDown.
TEST(WorkerPool, BatchesEndWithTheLastCountDown) {
  WorkerPool pool(4);
  for (int batch = 0; batch < 200; ++batch) {
    const size_t tasks = 1 + static_cast<size_t>(batch) % 6;
    auto countdown = std::make_unique<std::atomic<uint64_t>>(tasks);
    std::atomic<int> ran{0};
    std::atomic<uint64_t>* counter = countdown.get();
    std::atomic<int>* ran_count = &ran;
    pool.PushCopies(tasks, [&pool, counter, ran_count] {
      ran_count->fetch_add(1);
      pool.CountDown(*counter);
    });
    if (batch % 50 == 0) std::this_thread::sleep_for(2ms);  // the caller also sleeps now and then
    pool.WaitForZero(*countdown);
    EXPECT_EQ(ran.load(), static_cast<int>(tasks));
    countdown.reset();  // ASan reports a task touching it after this
  }
}

}  // namespace
