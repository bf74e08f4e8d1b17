// Whole replies read from their text, as the service and `tessaryctl decode` read them: one
// forward pass that must still refuse every text that is not JSON, accept every one that
// is, and give what the parsed tree gives.
#include "model/records.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "emulator/sample_data.h"
#include "fixtures.h"

namespace tessary {
namespace {

using testing::kListJSON;
using testing::kTweetJSON;
using testing::kUserJSON;
using testing::with;
using Reason = DecodeError::Reason;

const TimePoint kReadingMoment = TimePoint(std::chrono::seconds(1700000000));

// A fixed clock keeps two reads of the same text comparable: a time taken from the clock is the
// same in both.
ReadContext apiAt() {
  return ReadContext::apiReply(fixedClock(kReadingMoment));
}

// The tree parser's verdict on the same bytes.
bool domAccepts(const std::string& json) {
  // Only the error code leaves this function, so the parser and its tree can go at once.
  simdjson::dom::parser parser;
  return !parser.parse(json).error();
}

// `json` with its first `from` replaced by `to`: for values the fixture editor cannot parse.
std::string replaced(std::string json, std::string_view from, std::string_view to) {
  // Works on plain text, so the result need not be valid JSON. Throwing when nothing matches stops
  // a changed fixture from letting a test run on unedited text.
  const auto at = json.find(from);
  if (at == std::string::npos)
    throw std::runtime_error("no " + std::string(from) + " in the fixture");
  return json.replace(at, from.size(), to);
}

// A status with one more key, `key: value`, spliced in before its last key.
std::string tweetWith(std::string_view key, std::string_view value) {
  // Key and value go in unescaped, which is how the tests plant broken literals and bad escapes.
  // The new key lands after id_str and the other keys but before entities, so the reader still has
  // something to read after it.
  std::string json = kTweetJSON;
  const auto at = json.find("\"entities\"");
  return json.insert(at, "\"" + std::string(key) + "\": " + std::string(value) + ", ");
}

TEST(ReplyText, RefusesEveryTextThatIsNotJSONEvenUnderSkippedKeys) {
  // In the case for the user's skipped key, the offset 9 is the length of "user": { with its
  // quotes, colon, space and brace, so the bad value becomes the user's first member. Most of the
  // others put the fault under x, a key the record does not use, to show that skipped values are
  // checked too.
  const std::pair<const char*, std::string> cases[] = {
      {"bad literal", tweetWith("x", "tru")},
      {"literal with tail", tweetWith("x", "nullx")},
      {"leading zero", tweetWith("x", "01")},
      {"bare minus", tweetWith("x", "-")},
      {"fraction without digits", tweetWith("x", "1.")},
      {"exponent without digits", tweetWith("x", "1e")},
      {"bad escape", tweetWith("x", R"("\q")")},
      {"short unicode escape", tweetWith("x", R"("\u12")")},
      {"lone surrogate escape", tweetWith("x", R"("\ud800")")},
      {"missing comma in array", tweetWith("x", "[1 2]")},
      {"trailing comma in array", tweetWith("x", "[1,]")},
      {"missing colon", tweetWith("x", R"({"a" 1})")},
      {"trailing comma in object", tweetWith("x", R"({"a":1,})")},
      {"bad escape in a skipped key", tweetWith(R"(x\q)", "1")},
      {"bad value deep in a skipped object", tweetWith("x", R"({"a":[{"b":tru}]})")},
      {"bad value in a user's skipped key",
       std::string(kTweetJSON).insert(kTweetJSON.find("\"user\"") + 9, "\"y\":nul,")},
      {"second value after the reply", "[" + kTweetJSON + "] []"},
      {"garbage after the reply", "[" + kTweetJSON + "] x"},
      {"unclosed reply", "[" + kTweetJSON},
      // simdjson's own skipping takes a string that a ":" follows for a key.
      {"a string taken for a key", "[" + kTweetJSON + R"(,"geo":null}])"},
      {"empty text", ""},
  };
  for (const auto& [label, body] : cases) {
    SCOPED_TRACE(label);
    const std::string json = body.front() == '[' || body.empty() ? body : "[" + body + "]";
    // Confirms that the case really is invalid JSON by a second parser, so a mistyped case cannot
    // pass as a refusal of good text.
    EXPECT_FALSE(domAccepts(json));
    auto tweets = readTweets(json, apiAt());
    ASSERT_FALSE(tweets.has_value());
    EXPECT_EQ(tweets.error().reason, Reason::notJSON) << tweets.error().message();
  }
}

// The stream's verdict and records beside the tree's, for one text.
void expectSameAsTheTree(const std::string& json) {
  auto streamed = readTweets(json, apiAt());
  const bool streamedIsJSON = streamed || streamed.error().reason != Reason::notJSON;
  ASSERT_EQ(streamedIsJSON, domAccepts(json))
      << (streamed ? std::string("read") : streamed.error().message());
  if (!streamedIsJSON)
    return;
  testing::Parsed parsed(json);
  auto tree = readTweets(parsed.root, apiAt());
  ASSERT_EQ(streamed.has_value(), tree.has_value());
  if (!tree) {
    EXPECT_EQ(streamed.error().message(), tree.error().message());
    return;
  }
  EXPECT_EQ(writeTweets(*streamed).value(), writeTweets(*tree).value());
}

// The pass reads the text itself, byte by byte: at every place where it could part from the
// tree parser (escapes, surrogates, UTF-8, control characters, numbers, white space, strings
// around the width it scans at once) both refuse the same texts and read the same records.
TEST(ReplyText, AgreesWithTheTreeByteByByte) {
  const std::string longRun(40, 'a');
  const std::pair<const char*, std::string> cases[] = {
      {"surrogate pair", replaced(kTweetJSON, "\"bob\"", R"("\ud83d\ude00 x")")},
      {"lone low surrogate", replaced(kTweetJSON, "\"bob\"", R"("\udc00")")},
      {"high surrogate then another escape", replaced(kTweetJSON, "\"bob\"", R"("\ud800\u0041")")},
      {"high surrogate then a high one", replaced(kTweetJSON, "\"bob\"", R"("\ud800\ud800")")},
      {"escape with a bad hex digit", replaced(kTweetJSON, "\"bob\"", R"("\u12g4")")},
      {"every short escape", replaced(kTweetJSON, "\"bob\"", R"("\"\\\/\b\f\n\r\t")")},
      {"NUL escape", replaced(kTweetJSON, "\"bob\"", R"("a\u0000b")")},
      {"escape at the end of a long run",
       replaced(kTweetJSON, "\"bob\"", "\"" + longRun + R"(\n")")},
      {"escape after a long run",
       replaced(kTweetJSON, "\"bob\"", "\"" + longRun + longRun + R"(\t")")},
      {"carriage return escape in a reply", replaced(kTweetJSON, "\"bob\"", R"("a\r\nb")")},
      {"unescaped tab", replaced(kTweetJSON, "\"bob\"", "\"b\tob\"")},
      {"unescaped control byte late in a long string",
       replaced(kTweetJSON, "\"bob\"", "\"" + longRun + "\x01\"")},
      {"unclosed string at the end", "[" + replaced(kTweetJSON, "\"bob\"", "\"bob") + "]"},
      {"two-byte character", replaced(kTweetJSON, "\"bob\"", "\"b\xc3\xa9\"")},
      {"truncated character", replaced(kTweetJSON, "\"bob\"", "\"b\xc3\"")},
      {"overlong character", replaced(kTweetJSON, "\"bob\"", "\"b\xc0\xaf\"")},
      {"encoded surrogate", replaced(kTweetJSON, "\"bob\"", "\"b\xed\xa0\x80\"")},
      {"past U+10FFFF", replaced(kTweetJSON, "\"bob\"", "\"b\xf4\x90\x80\x80\"")},
      {"invalid byte outside strings", tweetWith("x", "\xff")},
      {"escaped key", tweetWith(R"(a\u0062)", "1")},
      {"a read key spelled with an escape", tweetWith(R"(lan\u0067)", "\"de\"")},
      {"minus zero count", replaced(kTweetJSON, "\"favorite_count\": 7", "\"favorite_count\": -0")},
      {"count of 19 digits",
       replaced(kTweetJSON, "\"favorite_count\": 7", "\"favorite_count\": 1234567890123456789")},
      {"count of 19 digits past the int64s",
       replaced(kTweetJSON, "\"favorite_count\": 7", "\"favorite_count\": 9999999999999999999")},
      {"negative count of 19 digits",
       replaced(kTweetJSON, "\"favorite_count\": 7", "\"favorite_count\": -1234567890123456789")},
      {"count with a fraction and exponent",
       replaced(kTweetJSON, "\"favorite_count\": 7", "\"favorite_count\": 7.5e2")},
      {"count with a leading zero",
       replaced(kTweetJSON, "\"favorite_count\": 7", "\"favorite_count\": 07")},
      {"count with a plus",
       replaced(kTweetJSON, "\"favorite_count\": 7", "\"favorite_count\": +7")},
      {"number run into a word", tweetWith("x", "12ab")},
      {"white space everywhere",
       "\r\n [ \t" +
           replaced(replaced(kTweetJSON, "\"favorite_count\": 7", "\"favorite_count\" \n:\t 7 "),
                    "\"retweeted\": true", "\"retweeted\"  :  true\r\n") +
           " \n] \t"},
      {"empty containers skipped", tweetWith("x", "[{}, [], {\"a\": [[]]}]")},
      {"atoms cut short at the end", "[" + kTweetJSON + ", tr"},
  };
  for (const auto& [label, body] : cases) {
    SCOPED_TRACE(label);
    const std::string json = body.find_first_not_of(" \t\r\n") != std::string::npos &&
                                     body[body.find_first_not_of(" \t\r\n")] == '['
                                 ? body
                                 : "[" + body + "]";
    expectSameAsTheTree(json);
  }
}

// A string is looked at sixteen bytes at a time, twice inline and then wider out of line, and
// by single bytes where fewer are left before the text's end: whatever ends it (its quote, an
// escape, a byte a string may not hold) at whichever place around those widths, read or passed
// over, as a key or as a value, in the middle of the reply or at its very end.
TEST(ReplyText, AgreesWithTheTreeWhereverAStringEndsAroundTheScanWidths) {
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string run(length, 'a');
    for (const std::string_view stop : {"\"", "\\n\"", "\x01\"", "\\q\""}) {
      const std::string text = "\"" + run + std::string(stop);
      SCOPED_TRACE(::testing::Message() << length << " bytes, then " << stop);
      expectSameAsTheTree("[" + replaced(kTweetJSON, "\"bob\"", text) + "]");
      expectSameAsTheTree("[" + tweetWith("x", text) + "]");
      expectSameAsTheTree("[" + tweetWith(text.substr(1, text.size() - 2), "1") + "]");
      expectSameAsTheTree("[" + kTweetJSON + ", " + text + "]");
      expectSameAsTheTree("[" + kTweetJSON + ", " + text);
    }
  }
}

// A number passed over is checked in the pass that finds its end: the verdict on every shape
// is the tree parser's.
TEST(ReplyText, AgreesWithTheTreeOnEveryShapeOfASkippedNumber) {
  for (const char* number :
       {"0",     "-0",    "7",   "-12", "1.5", "-0.0e-0", "1E+2", "2e10", "0e1",
        "1.2.3", "1e5e5", "-01", "00",  "1e+", "1.5e",    "12.",  ".5",   "-",
        "--1",   "+1",    "-a",  "1-2", "0x1", "1e-+2",   "1.e5"}) {
    SCOPED_TRACE(number);
    expectSameAsTheTree("[" + tweetWith("x", number) + "]");
    expectSameAsTheTree("[" + tweetWith("x", std::string("[") + number + "]") + "]");
    expectSameAsTheTree("[" + kTweetJSON + ", " + number + "]");
  }
}

TEST(ReplyText, ReadsWhatTheTreeReadsOnTheSampleData) {
  // The fixed seed makes the same 60 tweets on each run, so a difference between the two readers
  // can be reproduced.
  const emulator::SampleData sample({.seed = 5, .homeTimelineCount = 60});
  const std::string json = sample.homeTimelineJSON();
  auto streamed = readTweets(json, apiAt());
  testing::Parsed parsed(json);
  auto tree = readTweets(parsed.root, apiAt());
  ASSERT_TRUE(streamed.has_value()) << streamed.error().message();
  ASSERT_TRUE(tree.has_value()) << tree.error().message();
  // Comparing the written forms checks all the tweets at once, and value() throws if either write
  // fails.
  EXPECT_EQ(writeTweets(*streamed).value(), writeTweets(*tree).value());
}

// The expected message is not spelled out: the tree reader's result is the standard, and the
// streamed reader must succeed or fail with it and in the same words.
TEST(ReplyText, NamesTheSameKeyAsTheTree) {
  // The repeated id_str is the number 5, not a string, and comes after the real one, so a reader
  // that let the last value win would meet a value of another kind.
  const std::pair<const char*, std::string> cases[] = {
      {"two faults: the earlier step wins",
       with(with(kTweetJSON, "retweeted", "1"), "favorite_count", R"("7")")},
      {"fault inside the user", with(kTweetJSON, "user.followers_count", "null")},
      {"key missing", testing::without(kTweetJSON, "source")},
      {"repeated key: the first counts", tweetWith("id_str", "5")},
  };
  for (const auto& [label, tweet] : cases) {
    SCOPED_TRACE(label);
    const std::string json = "[" + tweet + "]";
    auto streamed = readTweets(json, apiAt());
    testing::Parsed parsed(json);
    auto tree = readTweets(parsed.root, apiAt());
    // Must be an ASSERT: the error is read below only on the strength of both results having
    // failed together.
    ASSERT_EQ(streamed.has_value(), tree.has_value());
    if (!tree) {
      EXPECT_EQ(streamed.error().message(), tree.error().message());
    }
  }
}

// A number past the 64-bit integers (or past the doubles) anywhere made the whole reply fail,
// naming no key: the tree parser refuses such numbers though they are valid JSON.
TEST(ReplyText, NumbersPastTheIntegersFailNoReplyOfTheirOwn) {
  // 18446744073709551616 is 2^64, one more than a uint64 holds, and 1e400 is past the largest
  // double, about 1.8e308. Under an ignored key neither matters. In a tweet's count either one
  // fails the read and names that key, while a media width is let through.
  struct Case {
    const char* label;
    std::string tweet;
    std::optional<std::string> failure;  // the message, when the read fails
  };
  const std::string media = R"({"id_str":"1","media_url_https":"https://p.example/1.jpg",
      "url":"https://t.co/m","type":"photo","sizes":{"large":{"w":123456,"h":675}}})";
  // 123456 is a placeholder that occurs nowhere else in the tweet. The media goes in through the
  // fixture editor first and the width is swapped in as text afterwards, because the editor would
  // refuse 1e400.
  auto withWidth = [&](std::string_view width) {
    return replaced(with(kTweetJSON, "entities", R"({"media":[)" + media + "]}"), "123456", width);
  };
  const Case cases[] = {
      {"ignored key past uint64", tweetWith("x", "18446744073709551616"), std::nullopt},
      {"ignored key past the doubles", tweetWith("x", "1e400"), std::nullopt},
      {"ignored key, negative", tweetWith("x", "-1e400"), std::nullopt},
      {"ignored array of them", tweetWith("x", "[1e400,-99999999999999999999999]"), std::nullopt},
      {"count past the doubles",
       replaced(kTweetJSON, "\"favorite_count\": 7", "\"favorite_count\": 1e400"),
       "[0].favorite_count: invalid value: count out of range for a 32-bit float or int64"},
      {"count past uint64",
       replaced(kTweetJSON, "\"retweet_count\": 3", "\"retweet_count\": 18446744073709551616"),
       "[0].retweet_count: invalid value: count out of range for a 32-bit float or int64"},
      {"width past uint64", withWidth("18446744073709551616"), std::nullopt},
      {"width past the doubles", withWidth("1e400"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto tweets = readTweets("[" + c.tweet + "]", apiAt());
    if (c.failure) {
      ASSERT_FALSE(tweets.has_value());
      EXPECT_EQ(tweets.error().message(), *c.failure);
    } else {
      ASSERT_TRUE(tweets.has_value()) << tweets.error().message();
      // The id shows that the tweet around the large number was read, not dropped from the reply.
      EXPECT_EQ(tweets->at(0)->id, "20");
    }
  }
  // The widths: as the reading table says, a 32-bit float, absent when too large.
  auto huge = readTweets("[" + withWidth("1e400") + "]", apiAt());
  ASSERT_TRUE(huge.has_value());
  ASSERT_EQ(huge->at(0)->entities->media.size(), 1u);
  // 1e400 fits no float, so the width is absent while the media item and its large size remain.
  EXPECT_FALSE(huge->at(0)->entities->media[0].sizes->large->width.has_value());
  auto wide = readTweets("[" + withWidth("18446744073709551616") + "]", apiAt());
  ASSERT_TRUE(wide.has_value());
  // 2^64 is a power of two well inside a float's range, so it is held exactly and can be compared
  // for equality.
  EXPECT_EQ(wide->at(0)->entities->media[0].sizes->large->width, 0x1p64f);
}

TEST(ReplyText, ListsAndUsersReadTheSameWay) {
  // The ignored x stands before lists, so the reader has to get past the oversized number to reach
  // the lists at all.
  auto lists = readLists(R"({"x": 1e400, "lists": [)" + kListJSON + "]}", apiAt());
  ASSERT_TRUE(lists.has_value()) << lists.error().message();
  EXPECT_EQ(lists->size(), 1u);
  // The same layout with a broken literal must fail as a whole, even though the list after it is
  // good.
  auto badLists = readLists(R"({"x": tru, "lists": [)" + kListJSON + "]}", apiAt());
  ASSERT_FALSE(badLists.has_value());
  EXPECT_EQ(badLists.error().reason, Reason::notJSON);
  auto memberCount =
      readLists(R"({"lists": [)" +
                    replaced(kListJSON, "\"member_count\": 3", "\"member_count\": 1e400") + "]}",
                apiAt());
  ASSERT_FALSE(memberCount.has_value());
  EXPECT_EQ(memberCount.error().path, "lists[0].member_count");
  // Unlike a list's member_count, a user's statuses_count of 23 digits does not fail the read.
  auto user = readUser(
      replaced(kUserJSON, "\"statuses_count\": 9", "\"statuses_count\": 99999999999999999999999"),
      apiAt());
  ASSERT_TRUE(user.has_value()) << user.error().message();
  // A lone 5 is valid JSON, so the failure is one of kind and not notJSON, and the message names
  // the top level in place of a key.
  auto scalar = readUser("5", apiAt());
  ASSERT_FALSE(scalar.has_value());
  EXPECT_EQ(scalar.error().message(),
            "(top level): wrong kind: expected an object, found a number");
}

}  // namespace
}  // namespace tessary
