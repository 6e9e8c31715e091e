// Worker threads that run tile jobs for the scheduler.
#include "framework/worker_pool.h"

#include <algorithm>
#include <chrono>

namespace {

// How long a worker without a task polls the queue before it sleeps on the condition variable.
// While tasks arrive back to back (the benchmark; a map expansion catching up), the next frame's
// task comes a few hundred microseconds after the last one, and a worker that is still polling
// takes it at once instead of waiting to be woken, which can take as long as the frame itself.
// Otherwise (displayed frames 20 ms apart) each worker polls only briefly after its task; an
// idle program, which queues nothing, costs nothing at all.
constexpr std::chrono::microseconds kWorkerPoll{50};
constexpr std::chrono::microseconds kWorkerPollBackToBack{300};
// How long a caller polls for the end of its batch before it sleeps. It waits only for tiles that
// are already running, usually a single machine frame each, and being woken from sleep can
// cost far longer than that on a busy system.
constexpr std::chrono::microseconds kCallerPoll{200};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls `done` until it returns true or `time` is over. Lets other threads on this processor run
// now and then, since one of them may hold the work being waited for.
template <class Done>
bool Poll(std::chrono::microseconds time, Done done) {
  const auto until = std::chrono::steady_clock::now() + time;
  for (unsigned i = 1;; ++i) {
    if (done()) return true;
    CpuRelax();
    if (i % 64 == 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::yield();
    }
  }
}

}  // namespace

WorkerPool::WorkerPool(size_t threads) { Start(threads); }

WorkerPool::~WorkerPool() {
  Stop();
  ring_.clear();
}

void WorkerPool::Start(size_t threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = false;
    Reserve(4 * threads);  // a frame's batch never makes the ring grow
  }
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { WorkerLoop(); });
}

void WorkerPool::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  threads_.clear();  // each thread finishes the queue, then is joined
}

void WorkerPool::SetThreadCount(size_t threads) {
  Stop();
  Start(threads);
}

void WorkerPool::Push(PoolTask task) {
  size_t sleepers = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    Enqueue(std::move(task), nullptr);
    sleepers = sleepers_;
  }
  Wake(1, sleepers);
}

size_t WorkerPool::Withdraw(const void* owner) {
  std::lock_guard<std::mutex> guard(mutex_);
  size_t kept = 0;
  for (size_t i = 0; i < size_; ++i) {
    Entry& entry = ring_[(head_ + i) % ring_.size()];
    if (entry.owner == owner) {
      entry.task = PoolTask();
    } else {
      ring_[(head_ + kept++) % ring_.size()] = std::move(entry);
    }
  }
  const size_t withdrawn = size_ - kept;
  size_ = kept;
  queued_.store(size_, std::memory_order_relaxed);
  return withdrawn;
}

void WorkerPool::Wake(size_t tasks, size_t sleepers) {
  // Polling workers find the tasks themselves.
  if (sleepers == 0) return;
  if (tasks >= sleepers) {
    wake_.notify_all();
  } else {
    for (size_t i = 0; i < tasks; ++i) wake_.notify_one();
  }
}

void WorkerPool::Reserve(size_t capacity) {
  if (capacity <= ring_.size()) return;
  std::vector<Entry> ring(std::max(capacity, 2 * ring_.size()));
  for (size_t i = 0; i < size_; ++i) ring[i] = std::move(ring_[(head_ + i) % ring_.size()]);
  ring_ = std::move(ring);
  head_ = 0;
}

void WorkerPool::Enqueue(PoolTask task, const void* owner) {
  Reserve(size_ + 1);
  Entry& entry = ring_[(head_ + size_) % ring_.size()];
  entry.task = std::move(task);
  entry.owner = owner;
  queued_.store(++size_, std::memory_order_relaxed);
}

PoolTask WorkerPool::Dequeue() {
  PoolTask task = std::move(ring_[head_].task);
  head_ = (head_ + 1) % ring_.size();
  queued_.store(--size_, std::memory_order_relaxed);
  return task;
}

bool WorkerPool::PollForTask(PoolTask& task, std::chrono::microseconds time) {
  return Poll(time, [&] {
    // try_lock: a polling worker must never end up asleep on the mutex.
    if (queued_.load(std::memory_order_relaxed) == 0 || !mutex_.try_lock()) return false;
    std::lock_guard<std::mutex> guard(mutex_, std::adopt_lock);
    if (size_ == 0) return false;
    task = Dequeue();
    return true;
  });
}

void WorkerPool::WorkerLoop() {
  std::chrono::microseconds poll = kWorkerPoll;
  for (;;) {
    const auto idle_since = std::chrono::steady_clock::now();
    PoolTask task;
    if (!PollForTask(task, poll)) {
      std::unique_lock<std::mutex> guard(mutex_);
      ++sleepers_;
      wake_.wait(guard, [this] { return stopping_ || size_ != 0; });
      --sleepers_;
      if (stopping_ && size_ == 0) return;
      task = Dequeue();
    }
    const bool back_to_back = std::chrono::steady_clock::now() - idle_since <= kWorkerPollBackToBack;
    poll = back_to_back ? kWorkerPollBackToBack : kWorkerPoll;
    task();
  }
}

void WorkerPool::CountDown(std::atomic<uint64_t>& countdown) {
  if (countdown.fetch_sub(1) != 1) return;
  // From here on the countdown may be gone: its owner can see zero while still polling.
  batches_done_.fetch_add(1);
  batches_done_.notify_all();
}

void WorkerPool::WaitForZero(const std::atomic<uint64_t>& countdown) {
  if (Poll(kCallerPoll, [&] { return countdown.load(std::memory_order_acquire) == 0; })) return;
  for (;;) {
    // Read the batch count first: a batch that ends after this read changes it, so the wait
    // below returns at once.
    const uint32_t seen = batches_done_.load();
    if (countdown.load() == 0) return;
    batches_done_.wait(seen);
  }
}
