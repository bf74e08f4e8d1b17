#include <gtest/gtest.h>

#include "emulator/sample_data.h"
#include "model/records.h"

namespace tessary {
namespace {

// The generated replies carry every key the API sends, CJK and right-to-left text, emoji,
// HTML references and carriage returns; they must read whole and survive the cache form.
TEST(SampleReplies, ReadAndRoundTripThroughTheCacheForm) {
  const emulator::SampleData sample({.seed = 3, .homeTimelineCount = 60});
  const auto context = ReadContext::apiReply(fixedClock(sample.options().baseTime));

  auto tweets = readTweets(sample.homeTimelineJSON(), context);
  ASSERT_TRUE(tweets.has_value()) << tweets.error().message();
  ASSERT_EQ(tweets->size(), 60u);
  for (const auto& tweet : *tweets) {
    EXPECT_EQ(tweet->text.find('\r'), std::string::npos);
    EXPECT_TRUE(tweet->user.has_value());
  }
  auto written = writeTweets(*tweets);
  ASSERT_TRUE(written.has_value());
  auto back = readTweets(*written, ReadContext::cacheFile());
  ASSERT_TRUE(back.has_value()) << back.error().message();
  ASSERT_EQ(back->size(), tweets->size());
  for (std::size_t i = 0; i < tweets->size(); ++i) {
    SCOPED_TRACE(i);
    const Tweet& a = *(*tweets)[i];
    const Tweet& b = *(*back)[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.createdAt, b.createdAt);
    EXPECT_EQ(a.entities, b.entities);
    EXPECT_EQ(a.extendedEntities, b.extendedEntities);
    EXPECT_EQ(a.permalinks, b.permalinks);
    EXPECT_EQ(a.retweet != nullptr, b.retweet != nullptr);
  }
  // The cache form is a fixed point: written again it is the same text.
  EXPECT_EQ(writeTweets(*back).value_or(""), *written);

  auto lists = readLists(sample.ownedListsJSON(), context);
  ASSERT_TRUE(lists.has_value()) << lists.error().message();
  EXPECT_EQ(lists->size(), sample.options().listCount);
  auto user = readUser(sample.verifyCredentialsJSON(), context);
  ASSERT_TRUE(user.has_value()) << user.error().message();
  EXPECT_EQ(user->id, sample.account().id);
}

}  // namespace
}  // namespace tessary
