// Numbers in the cache form that once broke it: past the 64-bit integers the writer's
// shortest form was a bare integer ("18446744073709552000") our own reader refuses, so one
// odd count in a reply made the whole cache file unreadable; and a negative zero, written as
// "-0" and read back as the integer 0, made a file that wrote differently once read.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/json_writer.h"
#include "fixtures.h"
#include "model/records.h"

namespace tessary {
namespace {

TEST(CacheFormNumberTest, DoubleBeyondInt64IsWrittenSoThatItReadsBack) {
  struct Case {
    const char* label;
    double value;
  };
  const Case cases[] = {
      {"small", 2.5},
      {"largest below the limit", 9223372036854774784.0},
      {"two to the 63", 0x1p63},
      {"two to the 64", 0x1p64},
      {"many digits past uint64", 218446744073709551616.5},
      {"negative past int64", -18446744073709551616.0},
      {"just below 1e21", 9.999999999999999e20},
      {"largest double", std::numeric_limits<double>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JsonTextBuffer buffer;
    JsonWriter writer(buffer);
    JsonOutput out(writer);
    out.startObject().key("n").number(c.value).endObject();
    ASSERT_TRUE(out.ok());
    const std::string text(buffer.GetString(), buffer.GetSize());
    testing::Parsed parsed(text);
    double back = 0;
    ASSERT_EQ(parsed.root["n"].get(back), simdjson::SUCCESS) << text;
    EXPECT_EQ(back, c.value) << text;
  }
}

TEST(CacheFormNumberTest, ListWithHugeSubscriberCountSurvivesTheCacheForm) {
  const std::string reply =
      R"({"lists":[)" +
      testing::with(testing::kListJSON, "subscriber_count", "218446744073709551616.5") + "]}";
  auto lists = readLists(reply, ReadContext::apiReply());
  ASSERT_TRUE(lists.has_value()) << lists.error().message();
  auto written = writeLists(*lists);
  ASSERT_TRUE(written.has_value());
  testing::Parsed parsed(*written);
  auto again = readListArray(parsed.root, ReadContext::cacheFile());
  ASSERT_TRUE(again.has_value()) << again.error().message();
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->front()->subscriberCount, lists->front()->subscriberCount);
}

TEST(CacheFormNumberTest, NegativeZeroWritesLikeZeroSoRewritingChangesNothing) {
  struct Case {
    const char* label;
    double value;
  };
  const Case cases[] = {{"negative zero", -0.0}, {"zero", 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool asFloat : {false, true}) {
      JsonTextBuffer buffer;
      JsonWriter writer(buffer);
      JsonOutput out(writer);
      if (asFloat)
        out.number(static_cast<float>(c.value));
      else
        out.number(c.value);
      ASSERT_TRUE(out.ok());
      EXPECT_EQ(std::string(buffer.GetString(), buffer.GetSize()), "0");
    }
  }
}

}  // namespace
}  // namespace tessary
