/*
 * Checks that failures passed to a sink are kept by the FailureReports it came from, and can be
 * asked for by mark: take a mark, let work run, then read the latest failure since.
 */
#include "widgetkit/failure_reports.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tessary::widgetkit {
namespace {

TEST(FailureReports, KnowsTheLatestFailureSinceAMarkWithItsKindAndStatus) {
  auto reports = std::make_shared<FailureReports>();
  const FailureSink sink = reports->sink();
  sink(Error::network("Couldn't connect to server"));
  const auto mark = reports->mark();
  EXPECT_EQ(reports->latestSince(mark), std::nullopt) << "a failure before the mark";

  // Two failures follow the mark, and the later one, 401, must be returned in place of the 503.
  sink(Error::status(503, "Over capacity"));
  sink(Error::status(401, "Could not authenticate you."));
  const std::optional<Error> latest = reports->latestSince(mark);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->message(), "HTTP 401: Could not authenticate you.");
  EXPECT_EQ(latest->kind, Error::Kind::httpStatus);
  EXPECT_EQ(latest->httpStatus, 401);
  EXPECT_TRUE(latest->credentialRefused());
  EXPECT_EQ(reports->latestSince(reports->mark()), std::nullopt);
}

TEST(FailureReports, ASinkOutlivesTheHostsHandle) {
  auto reports = std::make_shared<FailureReports>();
  const FailureSink sink = reports->sink();
  // A weak pointer doesn't own, so if it hasn't expired after the reset, the sink itself is what
  // keeps the reports alive.
  const std::weak_ptr<FailureReports> watched = reports;
  reports.reset();
  sink(Error::network("late"));  // a provider's thread reporting after the host is gone
  EXPECT_FALSE(watched.expired());
}

TEST(FailureReports, ReportsFromSeveralThreadsAllCount) {
  auto reports = std::make_shared<FailureReports>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([sink = reports->sink()] {
      for (int i = 0; i < 200; ++i)
        sink(Error::network("no route"));
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(reports->mark(), 800u);
}

}  // namespace
}  // namespace tessary::widgetkit
