// What clang's thread-safety analysis makes of a thread role, compiled (never linked) by the
// analysis.thread_role tests: the right use passes, and each misuse chosen by a macro is an
// error naming the role. Guards the annotations themselves: a macro that expanded to nothing
// would let every misuse through the thread-safety build without a word.
#include "base/thread_role.h"

namespace {

tessary::ThreadRole toolkit("the toolkit thread");
int shown GUARDED_BY(toolkit) = 0;

void redraw() REQUIRES(toolkit) {
  ++shown;
}

// A way in from the toolkit (a C callback): checked, then the role is held.
[[maybe_unused]] void onDraw() {
  toolkit.assertCurrent();
  redraw();
  auto again = [] {
    toolkit.assertCurrent();
    redraw();
  };
  again();
}

#if defined(MISUSE_CALL)
// Another thread's code calls what runs on the toolkit thread only.
[[maybe_unused]] void fromElsewhere() {
  redraw();
}
#elif defined(MISUSE_STATE)
// Another thread's code reads what only the toolkit thread touches.
[[maybe_unused]] int peek() {
  return shown;
}
#elif defined(MISUSE_TASK)
// A task posted from the toolkit thread runs later, as a function of its own: holding the role
// where it was made says nothing of where it runs, so it checks again.
[[maybe_unused]] void post() REQUIRES(toolkit) {
  auto task = [] { redraw(); };
  task();
}
#endif

}  // namespace
