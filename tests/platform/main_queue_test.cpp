#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/dispatch.h"

namespace tessary {
namespace {

// A client whose service was released on the client's own thread is left to finish its work
// on its own, and still posts replies to the main queue; such a thread may be running while
// the process exits. The queue must stay usable through the exit. The sanitizer builds see
// the fault: ThreadSanitizer reports the race, AddressSanitizer the use of the freed queue.
TEST(MainQueueDeathTest, OutlivesAThreadStillPostingWhileTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MainQueue::main().async([] {});
        std::thread([] {
          for (;;) {
            MainQueue::main().async([] {});
            MainQueue::main().pendingCount();
            std::this_thread::yield();
          }
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessary
