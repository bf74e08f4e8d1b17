#include "widgetkit/reload_schedule.h"

#include <gtest/gtest.h>

#include "widgetkit/reload_gate.h"

namespace tessary::widgetkit {
namespace {

using namespace std::chrono_literals;

const TimePoint kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + 15h;

TEST(ReloadSchedule, TheEntryShownIsTheLastWhoseDateHasCome) {
  const std::vector<TimePoint> dates{kNow, kNow + 1h, kNow + 2h};
  struct Case {
    const char* label;
    TimePoint now;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {"before the first", kNow - 1s, std::nullopt},
      {"at the first", kNow, 0},
      {"between", kNow + 59min, 0},
      {"at the second", kNow + 1h, 1},
      {"past the last date the last stays", kNow + 30h, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(entryIndexAt(dates, c.now), c.index);
  }
  EXPECT_EQ(entryIndexAt({}, kNow), std::nullopt);
}

// The result is the earlier of the end and the answer time plus the interval, where an interval of
// 0 does not count, raised to at least one gap after the answer. With an interval of 5 s, kNow + 5
// s falls short of kNow + 1 min, so the gap decides.
TEST(ReloadSchedule, TheNextReloadIsTheSoonerOfEndAndIntervalButNotTooSoon) {
  struct Case {
    const char* label;
    std::optional<TimePoint> end;
    std::chrono::milliseconds interval;
    TimePoint next;
  };
  const Case cases[] = {
      {"interval first", kNow + 4h, 15min, kNow + 15min},
      {"end first", kNow + 10min, 15min, kNow + 10min},
      {"0: only at the end", kNow + 4h, 0s, kNow + 4h},
      {"no end, an interval", std::nullopt, 15min, kNow + 15min},
      {"no end, no interval: never", std::nullopt, 0s, TimePoint::max()},
      {"an end already past waits the gap", kNow - 1h, 0s, kNow + 1min},
      {"an interval below the gap waits the gap", kNow + 4h, 5s, kNow + 1min},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(nextReloadAfterAnswer(kNow, c.end, c.interval, 1min), c.next);
  }
}

TEST(ReloadGate, AsksStartOneRequestAndJoinItWhileItIsWaitingOrRuns) {
  ReloadGate gate;
  int wakes = 0;
  gate.setWaker([&] { ++wakes; });
  EXPECT_FALSE(gate.takeAsk());
  EXPECT_EQ(gate.ask(), ReloadAsk::started);
  EXPECT_EQ(gate.ask(), ReloadAsk::joined);  // not taken yet: joins the waiting one
  EXPECT_TRUE(gate.takeAsk());
  EXPECT_FALSE(gate.takeAsk());
  EXPECT_EQ(gate.ask(), ReloadAsk::joined);  // in flight
  gate.finish();
  EXPECT_FALSE(gate.inFlight());
  EXPECT_FALSE(gate.takeAsk());  // the joined asks left nothing behind
  gate.begin();                  // a scheduled request
  EXPECT_EQ(gate.ask(), ReloadAsk::joined);
  gate.finish();
  EXPECT_EQ(gate.ask(), ReloadAsk::started);
  // One wake for each of the two started asks; the joined asks and begin() add none.
  EXPECT_EQ(wakes, 2);
}

// A page's ask is held while the host's minimum gap runs: asks meanwhile join it, and it is
// taken once the gap has passed.
TEST(ReloadGate, APagesAskWaitsOutTheGap) {
  ReloadGate gate;
  int wakes = 0;
  gate.setWaker([&] { ++wakes; });
  EXPECT_EQ(gate.ask(), ReloadAsk::started);
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(gate.ask(), ReloadAsk::joined);
  EXPECT_FALSE(gate.takeAsk(false));
  EXPECT_TRUE(gate.askWaiting());
  EXPECT_TRUE(gate.takeAsk(true));
  EXPECT_FALSE(gate.askWaiting());
  gate.finish();
  EXPECT_FALSE(gate.takeAsk(true));
  EXPECT_EQ(wakes, 1);

  // The desktop's ask is taken at once, and makes a held page's ask due.
  EXPECT_EQ(gate.askNow(), ReloadAsk::started);
  EXPECT_TRUE(gate.takeAsk(false));
  EXPECT_EQ(gate.askNow(), ReloadAsk::joined);  // in flight
  gate.finish();
  EXPECT_FALSE(gate.askWaiting());
  EXPECT_EQ(gate.ask(), ReloadAsk::started);
  EXPECT_FALSE(gate.takeAsk(false));
  EXPECT_EQ(gate.askNow(), ReloadAsk::joined);
  EXPECT_TRUE(gate.takeAsk(false));
  EXPECT_EQ(wakes, 4);
}

// A sign-in that changes while a request runs may not be in that request's answer: the change
// asks for one more after it, where a page's ask would only join.
TEST(ReloadGate, AChangeWhileARequestRunsAsksForOneMoreAfterIt) {
  struct Case {
    const char* label;
    bool inFlight;
    bool waiting;
    int wakes;
  };
  const Case cases[] = {
      {"idle: starts one now", false, false, 1},
      {"in flight: one more after it", true, false, 1},
      // The page's ask may be held for the gap; the change makes it due, and wakes the host.
      {"an ask already waits: joins it, due now", false, true, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    ReloadGate gate;
    int wakes = 0;
    gate.setWaker([&] { ++wakes; });
    if (test.waiting)
      gate.ask();
    if (test.inFlight)
      gate.begin();
    gate.askAfterChange();
    gate.finish();
    EXPECT_TRUE(gate.takeAsk(false)) << "the change's request waits, gap or not";
    gate.finish();
    EXPECT_FALSE(gate.takeAsk()) << "and it is the only one";
    EXPECT_EQ(wakes, test.wakes);
  }
}

}  // namespace
}  // namespace tessary::widgetkit
