/*
 * Checks that a wait ends early once the last copy of a completion is gone, and that dropping one
 * copy leaves the others able to answer.
 */
#include "widgetkit/pending_answer.h"

#include <gtest/gtest.h>

#include <thread>

namespace tessary::widgetkit {
namespace {

using namespace std::chrono_literals;

TEST(PendingAnswer, ADroppedCompletionEndsTheWaitAtOnce) {
  PendingAnswer<int> answer;
  { auto completion = answer.completion(); }
  // The minute is only a ceiling: with no copy left, the wait should not use it up.
  EXPECT_EQ(answer.wait(60s), std::nullopt);
  EXPECT_TRUE(answer.abandoned());

  PendingAnswer<int> kept;
  auto first = kept.completion();
  auto copy = first;
  { auto second = kept.completion(); }  // another copy dropped: the first may still answer
  EXPECT_FALSE(kept.abandoned());
  std::thread later([copy] { copy(7); });
  EXPECT_EQ(kept.wait(60s), 7);
  later.join();
  EXPECT_FALSE(kept.abandoned());
}

}  // namespace
}  // namespace tessary::widgetkit
