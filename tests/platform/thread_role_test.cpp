// A thread role: held by the one thread bound to it while the binding lives, asked about from
// any thread, and its check ends the process with a line naming the role and the caller.
#include "base/thread_role.h"

#include <gtest/gtest.h>

#include <thread>

namespace tessary {
namespace {

bool currentOnAnotherThread(const ThreadRole& role) {
  bool current = true;
  std::thread([&] { current = role.isCurrent(); }).join();
  return current;
}

TEST(ThreadRole, OnlyTheBoundThreadHoldsItAndOnlyWhileBound) {
  ThreadRole role("the test role");
  EXPECT_FALSE(role.isCurrent());
  {
    const ThreadRole::Binding binding(role);
    EXPECT_TRUE(role.isCurrent());
    EXPECT_FALSE(currentOnAnotherThread(role));
    role.assertCurrent();  // holds: nothing happens
  }
  EXPECT_FALSE(role.isCurrent());
  EXPECT_FALSE(currentOnAnotherThread(role));
}

TEST(ThreadRole, AnotherThreadMayTakeItOnceTheFirstLetItGo) {
  ThreadRole role("the test role");
  { const ThreadRole::Binding first(role); }
  bool current = false;
  std::thread([&] {
    const ThreadRole::Binding second(role);
    current = role.isCurrent();
  }).join();
  EXPECT_TRUE(current);
  EXPECT_FALSE(role.isCurrent());
}

class ThreadRoleDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each case ends the process with one line naming the file, the function and the role.
TEST_F(ThreadRoleDeathTest, ACheckOffTheRolesThreadStopsWithOneLine) {
  const char* const line =
      "fatal: .*thread_role_test\\.cpp:[0-9]+: .*TestBody.* runs on the test role only, "
      "called on another thread";
  {
    SCOPED_TRACE("held by nobody");
    EXPECT_DEATH(
        {
          ThreadRole role("the test role");
          role.assertCurrent();
        },
        line);
  }
  {
    SCOPED_TRACE("held by another thread");
    EXPECT_DEATH(
        {
          ThreadRole role("the test role");
          const ThreadRole::Binding binding(role);
          std::thread([&] { role.assertCurrent(); }).join();
        },
        "fatal: .*thread_role_test\\.cpp:[0-9]+: .* runs on the test role only, called on "
        "another thread");
  }
}

TEST_F(ThreadRoleDeathTest, ASecondBindingWhileOneLivesStops) {
  EXPECT_DEATH(
      {
        ThreadRole role("the test role");
        const ThreadRole::Binding first(role);
        std::thread([&] { const ThreadRole::Binding second(role); }).join();
      },
      "fatal: the test role is already held by another thread");
}

}  // namespace
}  // namespace tessary
