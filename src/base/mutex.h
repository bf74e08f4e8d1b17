// A std::mutex that clang's thread-safety analysis can follow (libstdc++'s own carries no
// annotations), and the scoped lock that goes with it.
//
//   mutable Mutex mutex_;
//   std::vector<int> values_ GUARDED_BY(mutex_);
//   { MutexLock lock(mutex_); values_.push_back(1); }
//
// Same rules as std::mutex: not recursive; unlock on the thread that locked.
#pragma once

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

}  // namespace tessary
