/*
 * Lets threads post functions for one thread to run. async() appends under the mutex and wakes
 * waiters; run(), drain() and runUntil() each take items through next(), which moves one out under
 * the lock, and call them after it is released, so work may itself call async().
 */
#include "platform/dispatch.h"

namespace tessary {

MainQueue& MainQueue::main() {
  // Never destroyed: a client thread left to finish on its own may still post a reply while
  // the process exits, after the static objects have begun to go.
  static MainQueue* const queue = new MainQueue;
  return *queue;
}

void MainQueue::async(Work work) {
  {
    MutexLock lock(mutex_);
    work_.push_back(std::move(work));
  }
  wake_.notifyAll();
}

void MainQueue::stop() {
  {
    MutexLock lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notifyAll();
}

std::size_t MainQueue::pendingCount() const {
  MutexLock lock(mutex_);
  return work_.size();
}

MainQueue::Work MainQueue::next(std::chrono::steady_clock::time_point deadline, bool waitForWork) {
  MutexLock lock(mutex_);
  // Checked in a loop because a condition variable can wake without cause.
  while (waitForWork && work_.empty() && !stopRequested_) {
    if (!wake_.waitUntil(mutex_, deadline))
      break;
  }
  if (work_.empty() || stopRequested_)
    return {};
  Work work = std::move(work_.front());
  work_.pop_front();
  return work;
}

void MainQueue::run() {
  for (;;) {
    {
      MutexLock lock(mutex_);
      while (work_.empty() && !stopRequested_)
        wake_.wait(mutex_);
      if (stopRequested_) {
        // Cleared so that run() can be called again. A stop() made before run() is kept and ends
        // that run at once.
        stopRequested_ = false;
        return;
      }
    }
    if (Work work = next(std::chrono::steady_clock::time_point::max(), false))
      work();
  }
}

bool MainQueue::drain(std::chrono::milliseconds timeLimit) {
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    Work work = next(deadline, false);
    if (!work)
      return pendingCount() == 0;
    work();
  }
  return pendingCount() == 0;
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeLimit) {
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    // Waits at most 20 ms at a time, so done() is checked again even when another thread makes it
    // true without posting work.
    auto slice =
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    if (Work work = next(slice, true))
      work();
  }
  return true;
}

}  // namespace tessary
