// A thread's role as a capability that clang's thread-safety analysis follows, for work that
// may run on one thread only (a toolkit's): what runs only there says REQUIRES(role), state
// only that thread touches is GUARDED_BY(role), and every entry the analysis cannot follow (a
// C callback, a posted task) starts with assertCurrent(), which checks the calling thread at
// run time and, for the analysis, holds the role for the rest of the function.
//
//   ThreadRole toolkitThread("the toolkit thread");
//   void redraw() REQUIRES(toolkitThread);
//   static void onDraw(void*) { toolkitThread.assertCurrent(); redraw(); }
//   ThreadRole::Binding binding(toolkitThread);   // first thing on the thread that takes it
//
// The check is made in every build and ends the process with one line naming the role and the
// function that broke it: a toolkit called from a second thread corrupts its state without a
// trace, so failing at the call is the cheaper fault to find. It costs one atomic load and a
// comparison with the calling thread's id. Any thread may ask; one thread holds the role at a time.
#pragma once

#include <atomic>
#include <source_location>
#include <thread>

#include "base/thread_annotations.h"

namespace tessary {

class CAPABILITY("thread role") ThreadRole {
 public:
  explicit ThreadRole(const char* name) : name_(name) {}
  ThreadRole(const ThreadRole&) = delete;
  ThreadRole& operator=(const ThreadRole&) = delete;

  // The calling thread holds the role while the binding lives (it ends with the thread too,
  // when the thread unwinds). A second binding while one lives ends the process.
  class Binding {
   public:
    explicit Binding(ThreadRole& role);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    ThreadRole& role_;
  };

  // Whether the calling thread holds the role.
  bool isCurrent() const {
    return holder_.load(std::memory_order_acquire) == std::this_thread::get_id();
  }

  // Ends the process with one line ("fatal: <file>:<line>: <function> runs on <role> only,
  // called on another thread") unless the calling thread holds the role.
  void assertCurrent(std::source_location where = std::source_location::current()) const
      ASSERT_CAPABILITY(this) {
    if (!isCurrent()) [[unlikely]]
      calledElsewhere(where);
  }

  const char* name() const { return name_; }

 private:
  [[noreturn]] void calledElsewhere(std::source_location where) const;

  const char* name_;
  std::atomic<std::thread::id> holder_{};
};

}  // namespace tessary
