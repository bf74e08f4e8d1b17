/*
 * Checks how tweets are read from JSON, written to the cache form and given a web address. Reading
 * cases take a fixture text, change or remove keys in it, and pass it to the reader with a context
 * that picks the API or cache rules and supplies the clock. Cache cases send the written text back
 * through the same reader and compare the fields. The service web address is state outside any
 * tweet, so the test that changes it must set it back before it ends.
 */
#include "model/tweet.h"

#include <gtest/gtest.h>

#include <thread>

#include "fixtures.h"
#include "model/records.h"
#include "model/twitter_date.h"

namespace tessary {
namespace {

using testing::kTweetJSON;
using testing::readJSON;
using testing::with;
using testing::without;
using testing::writeJSON;
using Reason = DecodeError::Reason;

// Differs from the date in the fixture, so a creation time that fell back to the clock can be told
// from one that was read.
const TimePoint kReadingMoment = TimePoint(std::chrono::seconds(1700000000));

// Freezes the clock of an API reply, so that a value taken from the current time can be compared
// exactly.
ReadContext apiAt(TimePoint moment = kReadingMoment) {
  return ReadContext::apiReply(fixedClock(moment));
}

// Reports a failed read with its message but lets the caller go on, because ASSERT macros cannot
// be used in a function that returns a value. The result is then null, so callers must assert on
// it before using it.
TweetPtr mustRead(const std::string& json, const ReadContext& context = apiAt()) {
  auto tweet = readJSON(json, readTweet, context);
  if (!tweet)
    ADD_FAILURE() << tweet.error().message();
  return tweet ? *tweet : nullptr;
}

// To get the same text back, read this with a cacheFile context: an API context would drop
// carriage returns.
std::string cacheForm(const Tweet& tweet) {
  return writeJSON(writeTweet, tweet);
}

TEST(TweetReading, ReadsEveryKeyOfTheTable) {
  TweetPtr tweet = mustRead(kTweetJSON);
  ASSERT_TRUE(tweet);
  EXPECT_EQ(tweet->id, "20");
  EXPECT_EQ(tweet->text, "Tom & Jerry <3");
  ASSERT_TRUE(tweet->user.has_value());
  EXPECT_EQ(tweet->user->username, "jack");
  EXPECT_TRUE(tweet->isNSFW);
  EXPECT_EQ(tweet->favorites, 7);
  EXPECT_EQ(tweet->retweets, 3);
  EXPECT_FALSE(tweet->isFavorited);
  EXPECT_TRUE(tweet->isRetweeted);
  // This is Wed Oct 10 20:19:24 +0000 2018 in seconds since 1970.
  EXPECT_EQ(tweet->createdAt, TimePoint(std::chrono::seconds(1539202764)));
  EXPECT_EQ(tweet->source, "<a href=\"https://x.example\">Client</a>");
  EXPECT_EQ(tweet->quoteID, "19");
  EXPECT_EQ(tweet->replyID, "18");
  EXPECT_EQ(tweet->replyUser, "bob");
  EXPECT_EQ(tweet->language, "en");
  ASSERT_TRUE(tweet->permalinks.has_value());
  // The tweet holds a list, although the JSON key carries a single object.
  ASSERT_EQ(tweet->permalinks->size(), 1u);
  EXPECT_EQ(tweet->permalinks->front().display, "twitter.com/a/status/19");
  ASSERT_TRUE(tweet->entities.has_value());
  EXPECT_EQ(tweet->entities->urls.size(), 1u);
  EXPECT_FALSE(tweet->extendedEntities.has_value());
  EXPECT_FALSE(tweet->retweet);
  // The quoted and answered tweets stay null even though their ids were read above; reading fills
  // in the ids alone.
  EXPECT_FALSE(tweet->quote);
  EXPECT_FALSE(tweet->reply);
  EXPECT_EQ(tweet->translation, "");
}

// A bad required key fails the whole tweet. The error carries a dotted path from the tweet down to
// the key, so a fault inside the user is reported as user.followers_count and not just as user.
TEST(TweetReading, RequiredKeysFailTheReadAtTheirPath) {
  struct Case {
    const char* label;
    std::string json;
    std::string_view path;
    Reason reason;
  };
  // The reasons keep four situations apart: no key, an explicit null, a value of another JSON
  // kind, and a number of the right kind that does not fit. 1e300 is too large for single
  // precision, while 1e19 fits there but exceeds the int64 limit of about 9.22e18. When the root
  // itself is of the wrong kind, the path is empty.
  const Case cases[] = {
      {"missing id_str", without(kTweetJSON, "id_str"), "id_str", Reason::missing},
      {"missing user", without(kTweetJSON, "user"), "user", Reason::missing},
      {"null user", with(kTweetJSON, "user", "null"), "user", Reason::null},
      {"user failing", with(kTweetJSON, "user.followers_count", R"("42")"), "user.followers_count",
       Reason::wrongKind},
      {"missing favorited", without(kTweetJSON, "favorited"), "favorited", Reason::missing},
      {"retweeted a string", with(kTweetJSON, "retweeted", R"("true")"), "retweeted",
       Reason::wrongKind},
      {"favorite_count null", with(kTweetJSON, "favorite_count", "null"), "favorite_count",
       Reason::null},
      {"retweet_count too large", with(kTweetJSON, "retweet_count", "1e300"), "retweet_count",
       Reason::invalidValue},
      {"favorite_count beyond int64", with(kTweetJSON, "favorite_count", "1e19"), "favorite_count",
       Reason::invalidValue},
      {"created_at a number", with(kTweetJSON, "created_at", "0"), "created_at", Reason::wrongKind},
      {"missing source", without(kTweetJSON, "source"), "source", Reason::missing},
      {"not an object", R"("tweet")", "", Reason::wrongKind},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto tweet = readJSON(c.json, readTweet, apiAt());
    // ASSERT leaves the whole test, so the cases after a failing one are not run; it is needed
    // because error() has meaning only on a failed read.
    ASSERT_FALSE(tweet.has_value());
    EXPECT_EQ(tweet.error().path, c.path);
    EXPECT_EQ(tweet.error().reason, c.reason);
  }
}

// These keys never fail the tweet: missing, null, of another kind or unreadable, they all lead to
// the same defaults.
TEST(TweetReading, OtherKeysFallBackToDefaults) {
  struct Case {
    const char* label;
    std::string json;
  };
  // Seven keys are taken out of the fixture here; the later cases put each of them back with a
  // null or unsuitable value.
  const std::string bare = without(
      without(
          without(without(without(without(without(kTweetJSON, "full_text"), "possibly_sensitive"),
                                  "quoted_status_id_str"),
                          "in_reply_to_status_id_str"),
                  "in_reply_to_screen_name"),
          "quoted_status_permalink"),
      "entities");
  const Case cases[] = {
      {"missing", bare},
      {"null",
       with(with(with(with(with(with(with(bare, "full_text", "null"), "possibly_sensitive", "null"),
                                "quoted_status_id_str", "null"),
                           "in_reply_to_status_id_str", "null"),
                      "in_reply_to_screen_name", "null"),
                 "quoted_status_permalink", "null"),
            "entities", "null")},
      {"other kinds",
       with(with(with(with(with(with(with(bare, "full_text", "1"), "possibly_sensitive", R"("1")"),
                                "quoted_status_id_str", "19"),
                           "in_reply_to_status_id_str", "18"),
                      "in_reply_to_screen_name", "[]"),
                 "quoted_status_permalink", R"([{"url": "https://t.co/q"}])"),
            "entities", "[]")},
      {"unreadable records",
       with(with(bare, "quoted_status_permalink", R"({"url": "a b"})"), "entities", "[]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TweetPtr tweet = mustRead(c.json);
    ASSERT_TRUE(tweet);
    EXPECT_EQ(tweet->text, "");
    EXPECT_FALSE(tweet->isNSFW);
    EXPECT_FALSE(tweet->quoteID.has_value());
    EXPECT_FALSE(tweet->replyID.has_value());
    EXPECT_FALSE(tweet->replyUser.has_value());
    // An unusable permalink gives a list that is present but empty, whereas unusable entities give
    // no value at all. Code that tests has_value() on permalinks therefore learns nothing about
    // whether a link was read.
    ASSERT_TRUE(tweet->permalinks.has_value());
    EXPECT_TRUE(tweet->permalinks->empty());
    EXPECT_FALSE(tweet->entities.has_value());
  }
}

TEST(TweetReading, EdgeCases) {
  TweetPtr onlyText = mustRead(without(kTweetJSON, "full_text"));
  ASSERT_TRUE(onlyText);
  EXPECT_EQ(onlyText->text, "");

  // A created_at that is a string but not in the expected pattern takes the time from the
  // context's clock. A created_at that is a number fails the read instead.
  TweetPtr badDate = mustRead(with(kTweetJSON, "created_at", R"("2018-10-10")"));
  ASSERT_TRUE(badDate);
  EXPECT_EQ(badDate->createdAt, kReadingMoment);

  // The value of lang is not taken over: "de" still gives "en".
  TweetPtr german = mustRead(with(kTweetJSON, "lang", R"("de")"));
  ASSERT_TRUE(german);
  EXPECT_EQ(german->language, "en");

  // Counts pass through single precision, which has 24 significant bits. 16777217 is 2^24 + 1 and
  // cannot be held, so it becomes 16777216.
  TweetPtr bigCount = mustRead(with(kTweetJSON, "favorite_count", "16777217"));
  ASSERT_TRUE(bigCount);
  EXPECT_EQ(bigCount->favorites, 16777216);

  // The fraction is cut off, not rounded: 12.9 gives 12.
  TweetPtr fraction = mustRead(with(kTweetJSON, "retweet_count", "12.9"));
  ASSERT_TRUE(fraction);
  EXPECT_EQ(fraction->retweets, 12);
}

// The same kind of fault has two outcomes. Inside retweeted_status it costs just the retweet,
// while in an array of tweets it fails the whole array.
TEST(TweetReading, NestedRetweetFailsAloneAndNamesItsPathWhenRequired) {
  // Another id than the outer tweet's 20, so the check below cannot pass by looking at the wrong
  // tweet.
  const std::string inner = with(kTweetJSON, "id_str", R"("21")");
  TweetPtr retweet = mustRead(with(kTweetJSON, "retweeted_status", inner));
  ASSERT_TRUE(retweet && retweet->retweet);
  EXPECT_EQ(retweet->retweet->id, "21");

  // Without created_at the inner tweet cannot be read; the outer one is kept and its retweet is
  // null.
  TweetPtr lost = mustRead(with(kTweetJSON, "retweeted_status", without(inner, "created_at")));
  ASSERT_TRUE(lost);
  EXPECT_FALSE(lost->retweet);

  // The first element is good, yet no tweets are returned. The path starts with the zero-based
  // index, so the second element is [1].
  auto array = readTweets(
      "[" + kTweetJSON + "," + with(kTweetJSON, "user.followers_count", "\"x\"") + "]", apiAt());
  ASSERT_FALSE(array.has_value());
  EXPECT_EQ(array.error().path, "[1].user.followers_count");
}

TEST(TweetReading, CarriageReturnsAreRemovedFromAPIRepliesOnly) {
  // The raw strings leave the backslash escapes to the JSON parser, which turns them into real
  // control characters before the reader sees them. One sits in the nested user to show that the
  // context is passed down to it.
  const std::string json =
      with(with(kTweetJSON, "full_text", R"("a\r\nb")"), "user.name", R"("J\rack")");
  TweetPtr api = mustRead(json, ReadContext::apiReply());
  TweetPtr cache = mustRead(json, ReadContext::cacheFile());
  ASSERT_TRUE(api && cache);
  EXPECT_EQ(api->text, "a\nb");
  EXPECT_EQ(api->user->name, "Jack");
  EXPECT_EQ(cache->text, "a\r\nb");
}

// A tweet with just an id set is enough to show that absent values are written as null and not
// left out.
TEST(TweetCacheForm, WritesAllEighteenKeysWithNullForAbsent) {
  Tweet tweet;
  tweet.id = "1";
  const std::string text = cacheForm(tweet);
  for (const char* key :
       {"id_str", "full_text", "favorite_count", "retweet_count", "favorited", "retweeted",
        "created_at", "source", "possibly_sensitive", "quoted_status_id_str",
        "in_reply_to_status_id_str", "lang", "entities", "extended_entities", "user",
        "quoted_status_permalink", "retweeted_status", "in_reply_to_screen_name"}) {
    SCOPED_TRACE(key);
    // The quotes and colon are part of the search, since a bare id_str would also be found inside
    // quoted_status_id_str.
    EXPECT_NE(text.find("\"" + std::string(key) + "\":"), std::string::npos);
  }
  for (const char* key :
       {"quoted_status_id_str", "in_reply_to_status_id_str", "entities", "extended_entities",
        "user", "quoted_status_permalink", "retweeted_status", "in_reply_to_screen_name"}) {
    SCOPED_TRACE(key);
    // Expects no space between the colon and null, so a writer that indents its output would fail
    // here.
    EXPECT_NE(text.find("\"" + std::string(key) + "\":null"), std::string::npos);
  }
  EXPECT_NE(text.find(R"("lang":"en")"), std::string::npos);
}

// Covers the outer tweet and the retweet inside it. The inner one also has extended entities, so
// that field is compared both absent and present.
TEST(TweetCacheForm, RoundTripKeepsEveryReadField) {
  const std::string nested = with(with(kTweetJSON, "id_str", R"("21")"), "extended_entities",
                                  R"({"media": [], "urls": [{"url": "https://t.co/y"}]})");
  TweetPtr first = mustRead(with(with(kTweetJSON, "retweeted_status", nested), "full_text",
                                 R"("&amp;lt; &amp; &lt; &#65;")"));
  ASSERT_TRUE(first);
  // Entities are decoded exactly once: &amp;lt; becomes &lt; and stops there, while &lt; becomes <
  // and &#65; becomes A.
  EXPECT_EQ(first->text, "&lt; & < A");
  // With the clock fixed at another moment, a date that was written unreadably would come back as
  // that moment and fail the createdAt comparison.
  TweetPtr second = mustRead(cacheForm(*first), ReadContext::cacheFile(fixedClock(kReadingMoment)));
  ASSERT_TRUE(second);
  for (const auto& [label, a, b] : {std::tuple{"outer", first, second},
                                    std::tuple{"retweet", first->retweet, second->retweet}}) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id, b->id);
    EXPECT_EQ(a->text, b->text);
    EXPECT_EQ(a->user, b->user);
    EXPECT_EQ(a->isNSFW, b->isNSFW);
    EXPECT_EQ(a->favorites, b->favorites);
    EXPECT_EQ(a->retweets, b->retweets);
    EXPECT_EQ(a->isFavorited, b->isFavorited);
    EXPECT_EQ(a->isRetweeted, b->isRetweeted);
    EXPECT_EQ(a->createdAt, b->createdAt);
    EXPECT_EQ(a->source, b->source);
    EXPECT_EQ(a->quoteID, b->quoteID);
    EXPECT_EQ(a->replyID, b->replyID);
    EXPECT_EQ(a->replyUser, b->replyUser);
    EXPECT_EQ(a->entities, b->entities);
    EXPECT_EQ(a->extendedEntities, b->extendedEntities);
    // The permalink survives the trip: it is written as the one object the reader takes.
    EXPECT_EQ(a->permalinks, b->permalinks);
    // Two empty lists would also be equal, so the size is checked to show that a link really came
    // back.
    EXPECT_EQ(b->permalinks->size(), 1u);
  }
  // The innermost tweet has no retweet; its null must read back as none.
  EXPECT_FALSE(second->retweet->retweet);
}

// The writer replaces each ampersand by &amp; to undo the decoding done on reading. Stored "&lt;"
// goes out as "&amp;lt;" and reads back as "&lt;"; without the escaping it would come back as "<".
// The "<" itself needs no escaping, as "<3" shows.
TEST(TweetCacheForm, TextIsWrittenSoThatItReadsBackUnchanged) {
  struct Case {
    const char* label;
    std::string_view text;
    std::string_view written;
  };
  const Case cases[] = {
      {"entity left by decoding", "&lt;", R"("full_text":"&amp;lt;")"},
      {"plain ampersand", "Tom & Jerry", R"("full_text":"Tom &amp; Jerry")"},
      {"no ampersand", "<3", R"("full_text":"<3")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Tweet tweet;
    tweet.text = c.text;
    // The reader requires a user, so a tweet without one would be written with a null and fail on
    // the way back. Inside the lambda, c is the read context and hides the loop's case.
    tweet.user = *readJSON(testing::kUserJSON,
                           [](JsonElement e, const ReadContext& c) { return readUser(e, c); });
    const std::string written = cacheForm(tweet);
    EXPECT_NE(written.find(c.written), std::string::npos) << written;
    TweetPtr back = mustRead(written, ReadContext::cacheFile());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, c.text);
  }
  // A file written without the escaping still reads as before: decoded once more.
  TweetPtr old = mustRead(with(kTweetJSON, "full_text", R"("&lt;")"), ReadContext::cacheFile());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->text, "<");
}

// The address is built from the service address, the username and the id. With no user, or when
// the result is not a valid address, as with the space in "ja ck", it is the bare service address.
TEST(TweetWebAddress, FollowsTheServiceAddressAndAuthor) {
  struct Case {
    const char* label;
    std::optional<std::string> username;
    std::string id;
    std::string expected;
  };
  const Case cases[] = {
      {"no user", std::nullopt, "20", "https://twitter.com"},
      {"jack/20", "jack", "20", "https://twitter.com/jack/status/20"},
      {"invalid result falls back", "ja ck", "20", "https://twitter.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs its own tweet, because url() stores its first result and would return it
    // again after the fields change.
    Tweet tweet;
    tweet.id = c.id;
    if (c.username) {
      tweet.user = User{};
      tweet.user->username = *c.username;
    }
    EXPECT_EQ(tweet.url(), c.expected);
  }
}

// Comparing the returned addresses, not just the texts, shows that all threads got the one stored
// string.
TEST(TweetWebAddress, IsComputedOnceAcrossThreads) {
  auto tweet = std::make_shared<Tweet>();
  tweet->id = "20";
  tweet->user = User{};
  tweet->user->username = "jack";
  TweetPtr shared = tweet;
  // Sized before the threads start; each thread writes its own element, so no lock is needed.
  std::vector<const std::string*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value, because the loop goes on changing i while the thread runs.
    threads.emplace_back([&, i] { seen[i] = &shared->url(); });
  }
  // Joining comes before the loop below, which reads what the threads wrote.
  for (auto& thread : threads)
    thread.join();
  for (const auto* url : seen) {
    EXPECT_EQ(url, seen[0]);
    EXPECT_EQ(*url, "https://twitter.com/jack/status/20");
  }
  setServiceWebAddress("https://other.example");
  EXPECT_EQ(shared->url(), "https://twitter.com/jack/status/20");  // stored on first read
  // Has no user, so its address is the service address alone, and being computed now it sees the
  // new setting.
  Tweet fresh;
  EXPECT_EQ(fresh.url(), "https://other.example");
  // The setting outlives this test, and other cases expect twitter.com.
  setServiceWebAddress("https://twitter.com");
}

TEST(TweetDefaults, AFreshTweetHasAUUIDAndTheDefaults) {
  Tweet a;
  Tweet b;
  // A UUID text has 32 hexadecimal digits and four dashes, and the dashes stand at positions 8,
  // 13, 18 and 23.
  EXPECT_EQ(a.id.size(), 36u);
  EXPECT_NE(a.id, b.id);
  for (std::size_t dash : {8u, 13u, 18u, 23u})
    EXPECT_EQ(a.id[dash], '-');
  EXPECT_EQ(a.id[14], '4');  // version 4, random
  EXPECT_EQ(a.language, "en");
  EXPECT_EQ(a.favorites, 0);
  // Unset here, unlike in a tweet that was read without a link, which holds an empty list.
  EXPECT_FALSE(a.permalinks.has_value());
}

}  // namespace
}  // namespace tessary

namespace tessary {
namespace {

// Retweets nest as deep as the parser allows (1024 levels); reading and writing such a chain
// must neither overflow the stack nor lose a level.
TEST(TweetReading, DeepRetweetChainsReadAndWrite) {
  const std::string leaf = testing::without(testing::kTweetJSON, "entities");
  std::string json = leaf;
  // Stays under the parser's limit with room for the array around the chain and the objects inside
  // the innermost tweet.
  const std::size_t depth = 1000;
  for (std::size_t i = 0; i < depth; ++i) {
    // Cuts the closing brace off the leaf, adds the chain so far as its retweet and closes it
    // again: {"a":1} becomes {"a":1,"retweeted_status":{"a":1}}. This needs a leaf that ends in
    // its brace, with no space after it.
    json = leaf.substr(0, leaf.size() - 1) + R"(,"retweeted_status":)" + json + "}";
  }
  auto tweets = readTweets("[" + json + "]", ReadContext::apiReply());
  ASSERT_TRUE(tweets.has_value()) << tweets.error().message();
  std::size_t levels = 0;
  // Counts the links between tweets, not the tweets: 1001 tweets give 1000 levels.
  for (const Tweet* tweet = tweets->front().get(); tweet->retweet; tweet = tweet->retweet.get()) {
    ++levels;
  }
  EXPECT_EQ(levels, depth);
  EXPECT_TRUE(writeTweets(*tweets).has_value());
}

}  // namespace
}  // namespace tessary
