/*
 * Tests reading lists from JSON and writing them back. Single lists go through readList on an
 * edited copy of the list fixture, which shows what each key does when it is missing, null or odd.
 * Whole replies go through readLists, whose errors carry a path to the failing key. The round trip
 * joins the two: a list read as an API reply is written, then read again as a cache file.
 */
#include "model/list.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "model/records.h"

namespace tessary {
namespace {

using testing::kListJSON;
using testing::readJSON;
using testing::with;
using testing::without;

// Differs from the fixture's own 2018 date, so a createdAt taken from the clock cannot be mistaken
// for one read from the JSON.
const TimePoint kReadingMoment = TimePoint(std::chrono::seconds(1700000000));

TEST(ListReading, ReadsEveryField) {
  auto list = readJSON(kListJSON, readList, ReadContext::apiReply(fixedClock(kReadingMoment)));
  ASSERT_TRUE(list.has_value()) << list.error().message();
  const List& l = **list;
  EXPECT_EQ(l.id, "5");
  EXPECT_EQ(l.user.username, "jack");
  // 1539202764 is the fixture's Wed Oct 10 20:19:24 +0000 2018 in Unix seconds.
  EXPECT_EQ(l.createdAt, TimePoint(std::chrono::seconds(1539202764)));
  EXPECT_EQ(l.slug, "friends");
  EXPECT_EQ(l.mode, "private");
  EXPECT_TRUE(l.following);
  EXPECT_EQ(l.fullName, "@jack/friends");
  EXPECT_EQ(l.name, "Friends");
  EXPECT_EQ(l.memberCount, 3.0);
  EXPECT_EQ(l.uri, "/jack/lists/friends");
  EXPECT_EQ(l.subscriberCount, 2.5);
}

// Each key is tried both removed and set to null, because the two must give different reasons. The
// description is not in the list, since a list reads without it.
TEST(ListReading, EveryKeyIsRequired) {
  for (const char* key : {"id_str", "user", "created_at", "slug", "mode", "following", "full_name",
                          "name", "member_count", "uri", "subscriber_count"}) {
    SCOPED_TRACE(key);
    auto missing = readJSON(without(kListJSON, key), readList);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().path, key);
    EXPECT_EQ(missing.error().reason, DecodeError::Reason::missing);
    auto null = readJSON(with(kListJSON, key, "null"), readList);
    ASSERT_FALSE(null.has_value());
    EXPECT_EQ(null.error().reason, DecodeError::Reason::null);
  }
  // A fault inside the nested user is reported with the dotted path from the list, not just the
  // user's own key.
  auto user = readJSON(without(kListJSON, "user.verified"), readList);
  ASSERT_FALSE(user.has_value());
  EXPECT_EQ(user.error().path, "user.verified");
}

TEST(ListReading, EdgeCases) {
  const auto context = ReadContext::apiReply(fixedClock(kReadingMoment));
  auto withoutDescription = readJSON(without(kListJSON, "description"), readList, context);
  ASSERT_TRUE(withoutDescription.has_value());
  auto fractional = readJSON(with(kListJSON, "member_count", "2.5"), readList, context);
  ASSERT_TRUE(fractional.has_value());
  EXPECT_EQ((*fractional)->memberCount, 2.5);
  // A date that is a string but cannot be parsed does not fail the list: createdAt falls back to
  // the context's clock. A missing or null created_at still fails.
  auto badDate = readJSON(with(kListJSON, "created_at", R"("yesterday")"), readList, context);
  ASSERT_TRUE(badDate.has_value());
  EXPECT_EQ((*badDate)->createdAt, kReadingMoment);
}

TEST(ListCacheForm, RoundTripEqualsTheListToTheSecond) {
  auto first = readJSON(kListJSON, readList);
  ASSERT_TRUE(first.has_value());
  auto text = writeLists({*first});
  ASSERT_TRUE(text.has_value());
  // writeLists gives a bare array while readLists expects an object with a lists member, so the
  // text is wrapped before it is read back.
  auto second = readLists(R"({"lists":)" + *text + "}", ReadContext::cacheFile());
  ASSERT_TRUE(second.has_value()) << second.error().message();
  ASSERT_EQ(second->size(), 1u);
  // Both sides are dereferenced down to the List, so this compares contents and not pointers.
  EXPECT_EQ(**first, *second->front());
}

TEST(ListsReply, FailuresNameTheKey) {
  struct Case {
    const char* label;
    std::string json;
    std::string_view path;
  };
  // Text that is not JSON has no key to blame, so its path is empty. Indexes in a path count from
  // zero: the second list's missing uri is lists[1].uri.
  const Case cases[] = {
      {"not JSON", "{\"lists\": [", ""},
      {"no lists member", "{}", "lists"},
      {"lists not an array", R"({"lists": {}})", "lists"},
      {"second list fails", R"({"lists": [)" + kListJSON + "," + without(kListJSON, "uri") + "]}",
       "lists[1].uri"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto lists = readLists(c.json, ReadContext::apiReply());
    ASSERT_FALSE(lists.has_value());
    EXPECT_EQ(lists.error().path, c.path);
  }
}

}  // namespace
}  // namespace tessary
