// The lock vocabulary of the project: a mutex that clang's thread-safety analysis can follow
// (libstdc++'s own carries no annotations), the scoped lock, and the condition variable that
// goes with them, with waits bounded by a deadline, a stop token, or both. Outside src/base/
// code locks with these only (scripts/check-layers refuses std::mutex and its relatives).
//
//   mutable Mutex mutex_;
//   CondVar changed_;
//   std::vector<int> values_ GUARDED_BY(mutex_);
//   { MutexLock lock(mutex_); values_.push_back(1); }
//   MutexLock lock(mutex_);
//   while (values_.empty())
//     if (!changed_.waitUntil(mutex_, stop, deadline)) break;   // timed out or stopped
//
// Same rules as std::mutex and std::condition_variable: not recursive (RecursiveMutex is, for
// a lock that nested calls of one library take again); unlock on the thread that locked; a wait may
// wake without a notification, so it sits in a loop over its condition. The waits take no
// predicate: a predicate would run where the analysis cannot see the lock held, so the loop is
// written out where the guarded state is in view.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

#include "base/thread_annotations.h"

namespace tessary {

class CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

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

// A mutex the thread holding it may take again, for one lock around a library whose entry
// points call each other; no condition variable waits on it.
class CAPABILITY("mutex") RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class SCOPED_CAPABILITY RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) {
    mutex_.lock();
  }
  ~RecursiveMutexLock() RELEASE() { mutex_.unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex& mutex_;
};

// Waits with a Mutex the caller holds: it is released during the wait and held again on
// return, so the analysis rightly sees it held throughout. Each wait returns after one wake
// (a notification, a spurious wake, the deadline or the stop); the caller checks its condition.
class CondVar {
 public:
  void wait(Mutex& mutex) REQUIRES(mutex) { condition_.wait(mutex); }

  // False once the deadline has passed.
  template <class Clock, class Duration>
  bool waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      REQUIRES(mutex) {
    return condition_.wait_until(mutex, deadline) == std::cv_status::no_timeout;
  }

  // False once a stop was requested. A stop requested while the caller checked its condition
  // is not missed: the token is checked again under the wait's own lock.
  bool wait(Mutex& mutex, std::stop_token stop) REQUIRES(mutex) {
    bool first = true;
    condition_.wait(mutex, stop, [&first] { return !std::exchange(first, false); });
    return !stop.stop_requested();
  }

  // False once the deadline has passed or a stop was requested.
  template <class Clock, class Duration>
  bool waitUntil(Mutex& mutex, std::stop_token stop,
                 const std::chrono::time_point<Clock, Duration>& deadline) REQUIRES(mutex) {
    bool first = true;
    condition_.wait_until(mutex, stop, deadline, [&first] { return !std::exchange(first, false); });
    return !stop.stop_requested() && Clock::now() < deadline;
  }

  void notifyOne() { condition_.notify_one(); }
  void notifyAll() { condition_.notify_all(); }

 private:
  std::condition_variable_any condition_;
};

}  // namespace tessary
