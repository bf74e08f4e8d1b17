// The lock vocabulary's waits: each ends for the reason it names (a notification, the deadline,
// a stop), and a stop or deadline that came before the wait is not slept through.
#include "base/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

namespace tessary {
namespace {

using namespace std::chrono_literals;

// Far enough that reaching it means a wake was missed; the tests never wait for it.
std::chrono::steady_clock::time_point hangGuard() {
  return std::chrono::steady_clock::now() + 60s;
}

struct Flag {
  Mutex mutex;
  CondVar changed;
  bool set GUARDED_BY(mutex) = false;
};

TEST(CondVar, ANotificationEndsTheWaitWithTheConditionMet) {
  Flag flag;
  std::jthread setter([&] {
    MutexLock lock(flag.mutex);
    flag.set = true;
    flag.changed.notifyAll();
  });
  MutexLock lock(flag.mutex);
  const auto guard = hangGuard();
  while (!flag.set) {
    if (!flag.changed.waitUntil(flag.mutex, guard))
      break;
  }
  EXPECT_TRUE(flag.set);
}

TEST(CondVar, APassedDeadlineEndsTheWaitAtOnce) {
  Flag flag;
  MutexLock lock(flag.mutex);
  EXPECT_FALSE(flag.changed.waitUntil(flag.mutex, std::chrono::steady_clock::now() - 1s));
  EXPECT_FALSE(
      flag.changed.waitUntil(flag.mutex, std::stop_token{}, std::chrono::system_clock::now() - 1s));
}

TEST(CondVar, AStopEndsTheWait) {
  struct Case {
    const char* label;
    bool stopBeforeWaiting;
  };
  for (const Case& c : {Case{"stopped before the wait", true}, Case{"stopped during it", false}}) {
    SCOPED_TRACE(c.label);
    Flag flag;
    std::stop_source stop;
    if (c.stopBeforeWaiting)
      stop.request_stop();
    std::jthread stopper([&] { stop.request_stop(); });
    {
      MutexLock lock(flag.mutex);
      EXPECT_FALSE(flag.changed.waitUntil(flag.mutex, stop.get_token(), hangGuard()));
    }
    stopper.join();
    MutexLock lock(flag.mutex);
    EXPECT_FALSE(flag.changed.wait(flag.mutex, stop.get_token()));
  }
}

}  // namespace
}  // namespace tessary
