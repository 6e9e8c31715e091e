// The game's worker threads: one per hardware thread, fed through one FIFO queue of tasks, and
// the small task type that queue holds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// A move-only callable taking nothing. Callables of a few pointers (the scheduler pushes one per
// worker every displayed frame) live inside the task, so queueing them does not allocate; larger
// ones are kept on the heap.
class PoolTask {
 public:
  static constexpr size_t kInlineBytes = 32;
  template <class F>
  static constexpr bool kStoredInline =
      sizeof(F) <= kInlineBytes && alignof(F) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<F>;

  PoolTask() noexcept = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, PoolTask> &&
                                              std::is_invocable_v<std::decay_t<F>&>>>
  PoolTask(F&& f) {
    using Stored = std::decay_t<F>;
    if constexpr (kStoredInline<Stored>) {
      ::new (static_cast<void*>(storage_)) Stored(std::forward<F>(f));
      ops_ = &kInlineOps<Stored>;
    } else {
      ::new (static_cast<void*>(storage_)) Stored*(new Stored(std::forward<F>(f)));
      ops_ = &kHeapOps<Stored>;
    }
  }
  PoolTask(PoolTask&& other) noexcept { Take(other); }
  PoolTask& operator=(PoolTask&& other) noexcept {
    if (this != &other) {
      Reset();
      Take(other);
    }
    return *this;
  }
  PoolTask(const PoolTask&) = delete;
  PoolTask& operator=(const PoolTask&) = delete;
  ~PoolTask() { Reset(); }

  void operator()() { ops_->call(storage_); }
  explicit operator bool() const noexcept { return ops_ != nullptr; }

 private:
  struct Ops {
    void (*call)(void* stored);
    void (*move)(void* from, void* to) noexcept;  // leaves `from` destroyed
    void (*destroy)(void* stored) noexcept;
  };
  template <class F>
  static constexpr Ops kInlineOps = {
      [](void* stored) { (*static_cast<F*>(stored))(); },
      [](void* from, void* to) noexcept {
        ::new (to) F(std::move(*static_cast<F*>(from)));
        static_cast<F*>(from)->~F();
      },
      [](void* stored) noexcept { static_cast<F*>(stored)->~F(); },
  };
  template <class F>
  static constexpr Ops kHeapOps = {
      [](void* stored) { (**static_cast<F**>(stored))(); },
      [](void* from, void* to) noexcept { ::new (to) F*(*static_cast<F**>(from)); },
      [](void* stored) noexcept { delete *static_cast<F**>(stored); },
  };

  void Take(PoolTask& other) noexcept {
    if (!other.ops_) return;
    other.ops_->move(other.storage_, storage_);
    ops_ = std::exchange(other.ops_, nullptr);
  }
  void Reset() noexcept {
    if (ops_) std::exchange(ops_, nullptr)->destroy(storage_);
  }

  alignas(std::max_align_t) unsigned char storage_[kInlineBytes];
  const Ops* ops_ = nullptr;
};

// Workers that run out of tasks poll the queue for a while before they sleep on the condition
// variable: the scheduler queues its tasks once per displayed frame, and a worker that is still
// polling picks its task up at once instead of waiting to be woken by the kernel.
class WorkerPool {
 public:
  // threads == 0 means one per hardware thread (at least one).
  explicit WorkerPool(size_t threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task and wakes one worker.
  void Push(PoolTask task);
  // Queues `count` copies of a task in one go and wakes that many workers, all sleeping ones with
  // a single call when there are enough tasks for them. `owner` marks the copies for Withdraw.
  // The task must be small enough to be stored inline and be copied without throwing, so that
  // either all copies are queued or (when the queue cannot grow) none.
  template <class F>
  void PushCopies(size_t count, const F& task, const void* owner = nullptr) {
    static_assert(PoolTask::kStoredInline<F> && std::is_nothrow_copy_constructible_v<F>);
    size_t sleepers = 0;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      Reserve(size_ + count);
      for (size_t i = 0; i < count; ++i) Enqueue(PoolTask(task), owner);
      sleepers = sleepers_;
    }
    Wake(count, sleepers);
  }
  // Takes back the tasks pushed with `owner` that no worker has started yet and destroys them
  // unrun (with the pool's mutex held: their destructors must not use the pool); returns how
  // many. A caller that has done the work itself uses it so as not to wait for workers the
  // system has not got round to running.
  size_t Withdraw(const void* owner);

  size_t ThreadCount() const { return threads_.size(); }
  // Replaces the workers with `threads` new ones (0: one per hardware thread) once the current
  // ones have finished the queue. For the main thread while none of its tasks is outstanding;
  // tests use it to try small pools.
  void SetThreadCount(size_t threads);

  // The end of a batch of tasks a caller waits for. Each task calls CountDown on the caller's
  // countdown as the very last thing it does with the caller's data; the caller calls
  // WaitForZero, and may discard the countdown as soon as that returns, because the waking
  // goes through the pool's own memory.
  void CountDown(std::atomic<uint64_t>& countdown);
  // Polls briefly (the other tasks of a batch are usually finishing their last job), then sleeps.
  void WaitForZero(const std::atomic<uint64_t>& countdown);

 private:
  struct Entry {
    PoolTask task;
    const void* owner = nullptr;
  };
  void Start(size_t threads);
  void Stop();
  void WorkerLoop();
  // Takes a task if one is queued within `time`.
  bool PollForTask(PoolTask& task, std::chrono::microseconds time);
  // The queue is a ring over `ring_`, which only grows, so that a steady load never allocates.
  // All three with the mutex held.
  void Reserve(size_t capacity);
  void Enqueue(PoolTask task, const void* owner);
  PoolTask Dequeue();
  // After queueing `tasks` tasks, with `sleepers` counted under the mutex; without the mutex.
  void Wake(size_t tasks, size_t sleepers);

  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry> ring_;
  size_t head_ = 0;
  size_t size_ = 0;
  // Copy of size_ for polling workers, which read it without the mutex.
  std::atomic<size_t> queued_{0};
  // Workers waiting on the condition variable; waking is skipped while there are none.
  size_t sleepers_ = 0;
  // Counts finished batches; callers of WaitForZero sleep on it.
  std::atomic<uint32_t> batches_done_{0};
  std::vector<std::jthread> threads_;
};
