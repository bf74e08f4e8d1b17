/*
 * Takes and gives up a role through one atomic thread id, where the default id means that no
 * thread holds it, and ends the process on misuse.
 */
#include "base/thread_role.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "base/line_writer.h"

namespace tessary {

ThreadRole::Binding::Binding(ThreadRole& role) : role_(role) {
  std::thread::id none;
  // Swaps only while the holder is none: of two threads binding at once one wins and the other
  // aborts, and so does a second binding on the same thread.
  if (!role_.holder_.compare_exchange_strong(none, std::this_thread::get_id(),
                                             std::memory_order_acq_rel)) {
    LineWriter(&std::cerr)
        .line(std::string("fatal: ") + role_.name_ + " is already held by another thread");
    std::abort();
  }
}

ThreadRole::Binding::~Binding() {
  role_.holder_.store(std::thread::id(), std::memory_order_release);
}

void ThreadRole::calledElsewhere(std::source_location where) const {
  LineWriter(&std::cerr)
      .line(std::string("fatal: ") + where.file_name() + ':' + std::to_string(where.line()) + ": " +
            where.function_name() + " runs on " + name_ + " only, called on another thread");
  std::abort();
}

}  // namespace tessary
