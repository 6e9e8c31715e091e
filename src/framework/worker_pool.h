// The game's worker threads: one per hardware thread, fed through one FIFO queue of tasks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/types.h"

class WorkerPool {
 public:
  // threads == 0 means one per hardware thread (at least one).
  explicit WorkerPool(size_t threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task and wakes one worker.
  void Push(DeferredTask task);
  size_t ThreadCount() const { return threads_.size(); }

 private:
  void WorkerLoop();

  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<DeferredTask> queue_;
  std::vector<std::jthread> threads_;
};
