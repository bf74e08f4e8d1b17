// The main queue: a serial queue of work that one thread (the process's main thread, or a
// test) runs. Anything may be scheduled from any thread; scheduled work runs in order,
// one item at a time, on whichever thread is running the queue.
//
//   tessary::MainQueue::main().async([weak = weak_from_this()] { ... });
//   MainQueue::main().run();                       // main thread, until stop()
//   ASSERT_TRUE(queue.drain(std::chrono::seconds(5)));   // tests: run what is queued
//
// All members are thread-safe. Work never runs while the queue's lock is held.
#pragma once

#include <chrono>
#include <deque>
#include <functional>

#include "base/mutex.h"

namespace tessary {

class MainQueue {
 public:
  using Work = std::function<void()>;

  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // The process-wide main queue. It lasts until the process ends, so that a thread still
  // running at exit may post to it (that work never runs).
  static MainQueue& main();

  // Schedules work to run later, after everything already scheduled.
  void async(Work work);

  // Runs scheduled work on the calling thread until stop() is called. Work scheduled before
  // stop() but not yet started is left queued.
  void run();
  void stop();

  // Runs scheduled work on the calling thread until the queue is empty (true), or the time
  // limit passes first (false). Work scheduled by running work is run too.
  bool drain(std::chrono::milliseconds timeLimit);

  // Runs scheduled work, waiting for more as needed, until done() holds (true) or the time
  // limit passes (false). done() is checked on the calling thread between work items.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeLimit);

  // Number of items waiting (for tests and diagnostics).
  std::size_t pendingCount() const EXCLUDES(mutex_);

 private:
  // Takes the next item, waiting until the deadline; empty when none arrived in time.
  Work next(std::chrono::steady_clock::time_point deadline, bool waitForWork) EXCLUDES(mutex_);

  mutable Mutex mutex_;
  CondVar wake_;
  std::deque<Work> work_ GUARDED_BY(mutex_);
  bool stopRequested_ GUARDED_BY(mutex_) = false;
};

}  // namespace tessary
