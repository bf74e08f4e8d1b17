#include "widgetkit/live_board.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tessary::widgetkit {
namespace {

using namespace std::chrono_literals;

// A reader that looked at something else between its waits hands over the wake count it saw:
// a wake() given before its next wait began still ends that wait at once, where a wait that
// takes the count itself would sleep through it (here, for a day: the suite's time-out).
TEST(LiveBoardWakes, AWakeBeforeTheWaitIsNotLost) {
  LiveBoard board;
  board.publish("entry", "{}");
  const std::uint64_t seen = board.lastSequence();
  const std::uint64_t wakes = board.wakes();
  board.wake();
  EXPECT_EQ(board.wakes(), wakes + 1);
  EXPECT_TRUE(board.eventsAfter(seen, 24h, wakes).empty());

  // News still come first, whatever the count.
  board.publish("failure", R"({"stale":true})");
  const auto events = board.eventsAfter(seen, 24h, board.wakes());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events.front().kind, "failure");
  EXPECT_EQ(events.front().sequence, seen + 1);
}

}  // namespace
}  // namespace tessary::widgetkit
