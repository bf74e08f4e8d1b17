/*
 * Checks how a feed is put together from tweets built by hand: repeats are dropped, the rest is
 * sorted newest first, and a reply is merged with cached tweets up to a limit of 500. The second
 * argument of makeTweet is an age, so a smaller number means a newer tweet. Comparing two TweetPtr
 * values compares identity, which shows which of two copies with the same id was kept.
 */
#include "twitter_service/feed_merge.h"

#include <gtest/gtest.h>

#include "service_test_support.h"

namespace tessary {
namespace {

using testing::idsOf;
using testing::makeTweet;

TEST(FeedMerge, RemovesRepeatsKeepingTheFirstInPlace) {
  struct Case {
    const char* label;
    std::vector<TweetPtr> tweets;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"no repeats", {makeTweet("1", 5), makeTweet("2", 1)}, {"1", "2"}},
      {"repeat later", {makeTweet("1", 5), makeTweet("2", 1), makeTweet("1", 0)}, {"1", "2"}},
      {"order is not sorted",
       {makeTweet("3", 9), makeTweet("1", 1), makeTweet("3", 0), makeTweet("2", 5)},
       {"3", "1", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto kept = withoutRepeatedTweets(c.tweets);
    EXPECT_EQ(idsOf(kept), c.expected);
    // front() on an empty vector is undefined, so the "empty" case skips this check.
    if (!kept.empty()) {
      EXPECT_EQ(kept.front(), c.tweets.front()) << "the first copy wins";
    }
  }
}

// By age the result is D 10, C 50, A 100, B 300. A is in both lists and must appear once, as the
// reply's copy.
TEST(FeedMerge, ReplyCopyReplacesCachedCopyAndResultIsNewestFirst) {
  const auto cachedA = makeTweet("A", 100, "old copy");
  const auto replyA = makeTweet("A", 100, "new copy");
  const std::vector<TweetPtr> cached = {makeTweet("B", 300), cachedA, makeTweet("D", 10)};
  const std::vector<TweetPtr> reply = {makeTweet("C", 50), replyA};

  const auto feed = mergeFeed(reply, cached);

  EXPECT_EQ(idsOf(feed), (std::vector<std::string>{"D", "C", "A", "B"}));
  EXPECT_EQ(feed[2], replyA);
}

TEST(FeedMerge, SortIsStableForEqualTimes) {
  std::vector<TweetPtr> tweets = {makeTweet("x", 5), makeTweet("a", 1), makeTweet("y", 5),
                                  makeTweet("b", 1), makeTweet("z", 5)};
  // The input is x5, a1, y5, b1, z5. Equal ages keep their input order, giving a, b and then x, y,
  // z.
  sortNewestFirst(tweets);
  EXPECT_EQ(idsOf(tweets), (std::vector<std::string>{"a", "b", "x", "y", "z"}));
}

TEST(FeedMerge, KeepsTheNewestUpToTheLimit) {
  struct Case {
    const char* label;
    int replyCount;
    int cachedCount;
    std::size_t expectedSize;
  };
  const std::vector<Case> cases = {
      {"650 distinct cut to 500", 200, 450, 500},
      {"exactly 500 stays whole", 200, 300, 500},
      {"499 untouched", 200, 299, 499},
      {"501 loses one", 1, 500, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Ages interleave the two sources so that the cut is decided by time, not by origin.
    std::vector<TweetPtr> reply, cached;
    // Reply ages are even and cached ages odd, so no two tweets tie. In the first case the 500
    // kept are all 200 from the reply, up to age 398, and cached ages 1 to 599.
    for (int i = 0; i < c.replyCount; ++i)
      reply.push_back(makeTweet("r" + std::to_string(i), 2 * i));
    for (int i = 0; i < c.cachedCount; ++i) {
      cached.push_back(makeTweet("c" + std::to_string(i), 2 * i + 1));
    }
    const auto feed = mergeFeed(reply, cached);
    ASSERT_EQ(feed.size(), c.expectedSize);
    EXPECT_TRUE(std::ranges::is_sorted(
        feed, [](const TweetPtr& a, const TweetPtr& b) { return a->createdAt > b->createdAt; }));
    // Everything dropped is older than everything kept.
    auto all = reply;
    // The ids are all distinct, so sorting the plain concatenation gives the expected order, and
    // its first feed.size() entries are what must be kept.
    all.insert(all.end(), cached.begin(), cached.end());
    sortNewestFirst(all);
    EXPECT_EQ(idsOf(feed), idsOf({all.begin(), all.begin() + static_cast<long>(feed.size())}));
  }
}

}  // namespace
}  // namespace tessary
