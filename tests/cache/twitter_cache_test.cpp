/*
 * Checks the cache that maps a feed's address to its last response: capturing with a date from an
 * injected clock, judging freshness by age, purging, and the trip through its JSON file. The file
 * holds one "dict" array in which keys and responses alternate. Records are made from small JSON
 * texts with the same readers that take service replies, then captured, written and read back. A
 * read gives either the whole cache or an error whose path names the first bad place.
 */
#include "twitter_service/cache/twitter_cache.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/records.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;

// 2001-01-01 00:00:00 UTC plus 600.5 s.
const TimePoint kCaptureMoment = TimePoint(978307200s) + 600500ms;

// These strings are built at start-up in the order they are defined, so this one has to stay above
// the tweet and the list that embed it.
const std::string kUser = R"({"id_str":"12","name":"Jack","screen_name":"jack",
  "description":"d","profile_image_url_https":"https://pbs.twimg.com/a_normal.jpg",
  "location":"","created_at":"Tue Mar 21 20:50:14 +0000 2006","verified":false,
  "followers_count":1,"friends_count":2})";

// The "&amp;" is deliberate: the round trip below expects the plain "&" in the record.
const std::string kTweet = R"({"id_str":"20","full_text":"hi &amp; bye","user":)" + kUser +
                           R"(,"favorite_count":1,"retweet_count":2,"favorited":false,
  "retweeted":false,"created_at":"Wed Oct 10 20:19:24 +0000 2018","source":"web"})";

const std::string kList = R"({"id_str":"5","user":)" + kUser +
                          R"(,"created_at":"Wed Oct 10 20:19:24 +0000 2018","slug":"s",
  "mode":"public","following":false,"full_name":"@jack/s","name":"S","member_count":3,
  "uri":"/jack/lists/s","subscriber_count":0})";

// A settable clock shared by a test and its cache.
struct TestClock {
  // The time is held through a shared pointer that the clock's function copies. Changing *now
  // moves the time of a cache already made, and the function stays valid after its TestClock is
  // gone, as in the depth test.
  std::shared_ptr<TimePoint> now = std::make_shared<TimePoint>(kCaptureMoment);
  Clock clock() const {
    return [now = now] { return *now; };
  }
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
// the caller gets an empty list.
std::vector<TweetPtr> someTweets() {
  auto tweets = readTweets("[" + kTweet + "]", ReadContext::apiReply());
  EXPECT_TRUE(tweets.has_value());
  return tweets.value_or(std::vector<TweetPtr>{});
}

// A lists reply wraps its array in an object, while a tweets reply is the bare array.
std::vector<ListPtr> someLists() {
  auto lists = readLists(R"({"lists":[)" + kList + "]}", ReadContext::apiReply());
  EXPECT_TRUE(lists.has_value());
  return lists.value_or(std::vector<ListPtr>{});
}

// With age as now minus the capture date, an entry is fresh from -180 s up to but not including
// 180 s. The two ends differ: exactly 180 s old is stale, exactly 180 s ahead is still fresh.
TEST(TwitterCache, FreshnessFollowsTheAgeLimit) {
  struct Case {
    const char* label;
    std::chrono::milliseconds elapsed;
    bool fresh;
  };
  const Case cases[] = {
      {"just captured", 0ms, true},
      {"179.9 s", 179900ms, true},
      {"180 s", 180000ms, false},
      {"an hour", 3600000ms, false},
      {"date 10 s ahead", -10000ms, true},
      {"date 180 s ahead", -180000ms, true},
      // A clock that was set ahead and then corrected must not freeze the feed until the
      // wrong date comes round.
      {"date 180.1 s ahead", -180100ms, false},
      {"date a year ahead", -std::chrono::milliseconds(365LL * 24 * 3600 * 1000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestClock clock;
    TwitterCache cache(clock.clock());
    cache.captureResponse("tessary://feed", someTweets());
    *clock.now += c.elapsed;
    // Three views of one entry: storedResponse applies the age limit, lastResponse ignores it, and
    // the purge removes by the same limit. The second must be checked before the purge, which
    // takes stale entries away for good.
    EXPECT_EQ(cache.storedResponse("tessary://feed").has_value(), c.fresh);
    EXPECT_TRUE(cache.lastResponse("tessary://feed").has_value());
    cache.purgeOutdatedResponses();
    EXPECT_EQ(cache.lastResponse("tessary://feed").has_value(), c.fresh);
  }
}

TEST(TwitterCache, AFutureDateIsFreshUntil180SecondsAfterIt) {
  TestClock clock;
  // Dates count seconds from the start of 2001. For the date 1000, the moments 1179 and 1180 set
  // below give ages of 179 and 180 seconds, one on each side of the limit.
  auto cache = TwitterCache::read(R"({"dict":["tessary://feed",{"date":1000.0}]})", clock.clock());
  ASSERT_TRUE(cache.has_value());
  *clock.now = TimePoint(978307200s) + 1179s;
  EXPECT_TRUE(cache->storedResponse("tessary://feed").has_value());
  *clock.now = TimePoint(978307200s) + 1180s;
  EXPECT_FALSE(cache->storedResponse("tessary://feed").has_value());
}

// A second capture under the same key replaces the whole entry and merges nothing: the tweets are
// gone although the new response has only lists.
TEST(TwitterCache, CaptureReplacesTheEntryAndReportsWhatItStored) {
  TestClock clock;
  TwitterCache cache(clock.clock());
  EXPECT_FALSE(cache.lastResponse("tessary://lists").has_value());
  const CapturedResponse first = cache.captureResponse("tessary://lists", someTweets());
  *clock.now += 5s;
  const CapturedResponse second = cache.captureResponse("tessary://lists", std::vector<ListPtr>{});
  auto response = cache.lastResponse("tessary://lists");
  ASSERT_TRUE(response.has_value());
  EXPECT_FALSE(response->tweets.has_value());
  EXPECT_FALSE(response->users.has_value());
  ASSERT_TRUE(response->lists.has_value());
  // An empty list is a response in its own right and differs from a missing one; the file keeps it
  // as [].
  EXPECT_TRUE(response->lists->empty());
  // The first capture was at 600.5 and the clock moved by 5 seconds, so the replacement carries
  // the later date.
  EXPECT_DOUBLE_EQ(response->date, 605.5);
  // replacedEntry is left at its default here, as the key was new, and is true for the second
  // capture.
  EXPECT_EQ(first, (CapturedResponse{.key = "tessary://lists", .date = 600.5}));
  EXPECT_EQ(second,
            (CapturedResponse{.key = "tessary://lists", .date = 605.5, .replacedEntry = true}));
  auto text = cache.write();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"dict":["tessary://lists",{"lists":[],"date":605.5}]})");
}

TEST(TwitterCache, EmptyCacheWritesAnEmptyDictAndReadsBack) {
  TwitterCache cache(systemClock());
  auto text = cache.write();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"dict":[]})");
  auto back = TwitterCache::read(*text, systemClock());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->entries().empty());
}

// Puts one entry of each record type through the file. The user is captured 250 ms after the
// others, so its date of 600.75 shows that each entry keeps its own time and fractions survive.
TEST(TwitterCache, FileRoundTripKeepsEveryMember) {
  TestClock clock;
  TwitterCache cache(clock.clock());
  cache.captureResponse("tessary://feed", someTweets());
  cache.captureResponse("tessary://lists", someLists());
  *clock.now += 250ms;
  auto user = readUser(kUser, ReadContext::apiReply());
  ASSERT_TRUE(user.has_value());
  cache.captureResponse("tessary://user", std::vector<User>{*user});
  auto text = cache.write();
  ASSERT_TRUE(text.has_value());
  auto back = TwitterCache::read(*text, clock.clock());
  ASSERT_TRUE(back.has_value()) << back.error().message();
  ASSERT_EQ(back->entries().size(), 3u);
  auto feed = back->lastResponse("tessary://feed");
  // Both the response and its tweets may be absent, so both are tested before they are
  // dereferenced.
  ASSERT_TRUE(feed && feed->tweets);
  EXPECT_EQ(feed->tweets->front()->text, "hi & bye");
  EXPECT_DOUBLE_EQ(feed->date, 600.5);
  auto users = back->lastResponse("tessary://user");
  ASSERT_TRUE(users && users->users);
  EXPECT_EQ(users->users->front(), *user);
  EXPECT_DOUBLE_EQ(users->date, 600.75);
  auto lists = back->lastResponse("tessary://lists");
  ASSERT_TRUE(lists && lists->lists);
  EXPECT_EQ(lists->lists->front()->slug, "s");
  // Written again, the file is the same text.
  auto again = back->write();
  // Equal text the second time means that reading lost nothing the writer uses, and that the order
  // of entries is stable.
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *text);
}

// The reader takes more than the writer makes: free spacing, escaped slashes, nulls, unknown
// members and repeated keys.
TEST(TwitterCache, ReadingAcceptsAnyValidJSONAndLaterKeysWin) {
  struct Case {
    const char* label;
    std::string json;
    std::size_t entries;
  };
  const Case cases[] = {
      {"whitespace and escaped slashes",
       " { \"dict\" : [ \"tessary:\\/\\/feed\" , { \"date\" : 1 } ] } ", 1},
      {"null members are absent", R"({"dict":["tessary://feed",{"tweets":null,"users":null,
        "lists":null,"date":1,"other":true}]})",
       1},
      {"later duplicate wins", R"({"dict":["tessary://feed",{"date":1},"tessary://feed",
        {"lists":[],"date":2}]})",
       1},
      {"other top-level keys ignored", R"({"x":1,"dict":[]})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto cache = TwitterCache::read(c.json, systemClock());
    ASSERT_TRUE(cache.has_value()) << cache.error().message();
    EXPECT_EQ(cache->entries().size(), c.entries);
  }
  // The count in the table cannot tell which of two duplicates was kept, so this one is read
  // again: date 2 and the lists belong to the later entry.
  auto duplicate = TwitterCache::read(
      R"({"dict":["tessary://feed",{"date":1},"tessary://feed",{"lists":[],"date":2}]})",
      systemClock());
  ASSERT_TRUE(duplicate.has_value());
  auto response = duplicate->lastResponse("tessary://feed");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->date, 2.0);
  EXPECT_TRUE(response->lists.has_value());
  // A null member reads as absent, and writing leaves it out instead of repeating the null.
  auto nulls =
      TwitterCache::read(R"({"dict":["tessary://feed",{"tweets":null,"date":1}]})", systemClock());
  ASSERT_TRUE(nulls.has_value());
  EXPECT_EQ(*nulls->write(), R"({"dict":["tessary://feed",{"date":1}]})");
}

// One bad element fails the read even when entries before it are good; no partial cache comes
// back.
TEST(TwitterCache, ReadingIsAllOrNothing) {
  struct Case {
    const char* label;
    std::string json;
    std::string_view path;
  };
  // Indices count keys and responses alike: pair n, from 0, has its key at 2n and its response at
  // 2n + 1. So "dict[3].tweets[1].user" is the second pair's response, its second tweet, and the
  // user missing there. Errors about the text as a whole have an empty path, and a key without a
  // response is reported on "dict" itself.
  const Case cases[] = {
      {"not JSON", "{\"dict\":[", ""},
      {"top level an array", "[]", ""},
      {"no dict", "{}", "dict"},
      {"dict an object", R"({"dict":{}})", "dict"},
      {"dict null", R"({"dict":null})", "dict"},
      {"key without response", R"({"dict":["tessary://feed",{"date":1},"tessary://x"]})", "dict"},
      {"key not a string", R"({"dict":[1,{"date":1}]})", "dict[0]"},
      {"key not a web address", R"({"dict":["tessary://a b",{"date":1}]})", "dict[0]"},
      {"empty key", R"({"dict":["",{"date":1}]})", "dict[0]"},
      {"response not an object", R"({"dict":["tessary://feed",[]]})", "dict[1]"},
      {"response without date", R"({"dict":["tessary://feed",{"tweets":[]}]})", "dict[1].date"},
      {"date a string", R"({"dict":["tessary://feed",{"date":"1"}]})", "dict[1].date"},
      {"tweets an object", R"({"dict":["tessary://feed",{"tweets":{},"date":1}]})",
       "dict[1].tweets"},
      {"users a string", R"({"dict":["tessary://feed",{"users":"x","date":1}]})", "dict[1].users"},
      {"a tweet failing its reader",
       R"({"dict":["tessary://feed",{"date":1},"tessary://mentions",{"tweets":[)" + kTweet + "," +
           R"({"id_str":"1"}],"date":1}]})",
       "dict[3].tweets[1].user"},
      {"a list failing its reader",
       R"({"dict":["tessary://lists",{"lists":[{"id_str":"5"}],"date":1}]})",
       "dict[1].lists[0].user"},
      {"a user failing its reader",
       R"({"dict":["tessary://user",{"users":[{"id_str":"5"}],"date":1}]})",
       "dict[1].users[0].name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto cache = TwitterCache::read(c.json, systemClock());
    ASSERT_FALSE(cache.has_value());
    EXPECT_EQ(cache.error().path, c.path) << cache.error().message();
  }
}

// 978307200 is the Unix time of the start of 2001, the zero point of the file's dates.
TEST(TwitterCache, ReferenceSecondsConvertBothWays) {
  EXPECT_DOUBLE_EQ(referenceSecondsFromTimePoint(TimePoint(978307200s)), 0.0);
  EXPECT_DOUBLE_EQ(referenceSecondsFromTimePoint(kCaptureMoment), 600.5);
  EXPECT_EQ(timePointFromReferenceSeconds(600.5), kCaptureMoment);
  // Seconds beyond what a TimePoint can hold stop at its limits; converting such a double to an
  // integer directly would be undefined behaviour.
  EXPECT_EQ(timePointFromReferenceSeconds(1e300), TimePoint::max());
  EXPECT_EQ(timePointFromReferenceSeconds(-1e300), TimePoint::min());
}

// JSON has no form for infinity, so such a count makes the write return an error. Its path goes
// from "dict" straight to the member, without the entry's index that read errors have.
TEST(TwitterCache, WriteFailureIsPassedOn) {
  TwitterCache cache(systemClock());
  auto list = std::make_shared<List>();
  list->memberCount = std::numeric_limits<double>::infinity();
  cache.captureResponse("tessary://lists", std::vector<ListPtr>{list});
  auto text = cache.write();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().path, "dict.lists[0].member_count");
}

}  // namespace
}  // namespace tessary

namespace tessary {
namespace {

// A reply whose retweets nest `tweets` deep: [tweet {retweeted_status: tweet {... user}}].
// Its deepest object (the last tweet's user) lies at level tweets + 2.
std::string retweetChain(int tweets) {
  // Openings and closings grow side by side, since each tweet must stay open until those inside it
  // are closed. The array is level 1 and tweet i, from 0, is level i + 2; for two tweets the inner
  // one is at 3 and its user at 4.
  std::string open;
  std::string close;
  for (int i = 0; i < tweets; ++i) {
    open += R"({"id_str":")" + std::to_string(i) + R"(","user":)" + kUser +
            R"(,"favorite_count":1,"retweet_count":2,"favorited":false,"retweeted":false,)"
            R"("created_at":"Wed Oct 10 20:19:24 +0000 2018","source":"web")";
    // The innermost tweet gets no retweeted_status, which ends the chain.
    if (i + 1 < tweets)
      open += R"(,"retweeted_status":)";
    close += '}';
  }
  return "[" + open + close + "]";
}

// The cache form holds a reply three levels deeper than it came ({"dict":[key,{"tweets":[...]}]}),
// so a reply at the reader's depth limit made a file the next start could not read.
TEST(TwitterCacheDepth, AReplyAtTheDepthLimitSurvivesTheFile) {
  // The last user lies two levels below the number of tweets, so subtracting 2 puts it exactly at
  // kMaxReplyDepth.
  const int deepest = static_cast<int>(kMaxReplyDepth) - 2;
  auto tweets = readTweets(retweetChain(deepest), ReadContext::apiReply());
  ASSERT_TRUE(tweets.has_value()) << tweets.error().message();
  TwitterCache cache(TestClock().clock());
  cache.captureResponse("tessary://feed", *tweets);
  auto text = cache.write();
  ASSERT_TRUE(text.has_value());
  auto back = TwitterCache::read(*text, TestClock().clock());
  ASSERT_TRUE(back.has_value()) << back.error().message();
  // Counts the tweets by following the retweets to the end, so a chain cut short on the way
  // through the file would be noticed.
  int depth = 0;
  for (TweetPtr tweet = back->lastResponse("tessary://feed")->tweets->at(0); tweet;
       tweet = tweet->retweet)
    ++depth;
  EXPECT_EQ(depth, deepest);
  EXPECT_EQ(back->write().value(), *text);

  // One level more is past what the reader of replies takes, as for the parsed tree.
  auto deeper = readTweets(retweetChain(deepest + 1), ReadContext::apiReply());
  // With one tweet more, the last user is one level past the limit. The refusal is for the text as
  // a whole, so its reason is notJSON.
  ASSERT_FALSE(deeper.has_value());
  EXPECT_EQ(deeper.error().reason, DecodeError::Reason::notJSON);
}

}  // namespace
}  // namespace tessary

namespace tessary {
namespace {

// A number past the 64-bit integers anywhere in the file failed the whole read, naming no key.
TEST(TwitterCacheNumbers, NumbersPastTheIntegersReadAsTheTablesSay) {
  // Every text made here has two oversized numbers in places the cache does not use:
  // 18446744073709551616 is 2^64, one more than the largest unsigned 64-bit integer, and 1e400 is
  // beyond the range of a double. `extra` is added to the tweet and `date` is inserted as raw
  // JSON.
  auto text = [](std::string_view extra, std::string_view date) {
    std::string tweet = kTweet;
    // Position 1 is just after the opening brace, so the extra member comes before the tweet's own
    // members.
    tweet.insert(1, std::string(extra));
    return R"({"future":[18446744073709551616],"dict":["tessary://feed",{"x":1e400,"tweets":[)" +
           tweet + R"(],"date":)" + std::string(date) + "}]}";
  };
  // All the oversized numbers sit under keys nobody reads, so the entry must load with its date
  // intact.
  auto cache = TwitterCache::read(text(R"("y":-1e999,)", "1000.5"), systemClock());
  ASSERT_TRUE(cache.has_value()) << cache.error().message();
  EXPECT_EQ(cache->lastResponse("tessary://feed")->date, 1000.5);

  // The same size of number in a member that is needed is an error, and the path names that
  // member.
  auto date = TwitterCache::read(text("", "1e400"), systemClock());
  ASSERT_FALSE(date.has_value());
  EXPECT_EQ(date.error().path, "dict[1].date");
  // The tweet now has favorite_count twice, the oversized one first and its own 1 after it. The
  // error shows that the first is used, the opposite of repeated keys in "dict", where the later
  // wins.
  auto count =
      TwitterCache::read(text(R"("favorite_count":18446744073709551616e30,)", "1"), systemClock());
  ASSERT_FALSE(count.has_value()) << "the first of a repeated key counts";
  EXPECT_EQ(count.error().message(),
            "dict[1].tweets[0].favorite_count: invalid value: count out of range for a 32-bit "
            "float or int64");
  // An exponent without digits breaks the grammar of JSON, so the whole text is refused even
  // though the key "y" is not read.
  auto broken = TwitterCache::read(text(R"("y":1e,)", "1"), systemClock());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().reason, DecodeError::Reason::notJSON);
}

}  // namespace
}  // namespace tessary
