// Numbers past the 64-bit integers in the cache form: the writer's shortest form of such a
// number was a bare integer ("18446744073709552000") that our own reader refuses, so one
// odd count in a reply made the whole cache file unreadable.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "model/json_writer.h"
#include "model/records.h"
#include "tests/model/fixtures.h"

namespace tessary {
namespace {

TEST(LargeNumberTest, DoubleBeyondInt64IsWrittenSoThatItReadsBack) {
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

TEST(LargeNumberTest, ListWithHugeSubscriberCountSurvivesTheCacheForm) {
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

}  // namespace
}  // namespace tessary
