// A std::mutex that clang's thread-safety analysis can follow (libstdc++'s own carries no
// annotations), the scoped lock and the condition variable that go with it.
//
//   mutable Mutex mutex_;
//   std::vector<int> values_ GUARDED_BY(mutex_);
//   { MutexLock lock(mutex_); values_.push_back(1); }
//
// Same rules as std::mutex and std::condition_variable: not recursive; unlock on the thread
// that locked; a wait may wake without a notification, so it sits in a loop over its
// condition.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace tessary {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// Waits with a Mutex the caller holds: it is released during the wait and held again on
// return, so the analysis rightly sees it held throughout.
class CondVar {
 public:
  void wait(Mutex& mutex) REQUIRES(mutex) { condition_.wait(mutex); }
  void notifyOne() { condition_.notify_one(); }
  void notifyAll() { condition_.notify_all(); }

 private:
  std::condition_variable_any condition_;
};

}  // namespace tessary
