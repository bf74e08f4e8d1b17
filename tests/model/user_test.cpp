/*
 * Checks how a user record is read from JSON and written back. Each case edits the fixture user,
 * reads it with readUser and looks either at the fields or at the path and reason of the error.
 * The cases divide the keys into required ones, which fail the record, and lenient ones, which
 * fall back to a default. The last test repeats the trip through the cache form to show that
 * nothing drifts.
 */
#include "model/user.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace tessary {
namespace {

using testing::kUserJSON;
using testing::readJSON;
using testing::with;
using testing::without;
using Reason = DecodeError::Reason;

TEST(UserReading, ReadsEveryField) {
  auto user = readJSON(kUserJSON, readUser);
  ASSERT_TRUE(user.has_value()) << user.error().message();
  EXPECT_EQ(user->id, "12");
  EXPECT_EQ(user->name, "Jack");
  EXPECT_EQ(user->username, "jack");
  EXPECT_EQ(user->description, "just setting up");
  EXPECT_EQ(user->picture, "https://pbs.twimg.com/profile_images/1/a_normal.jpg");
  EXPECT_EQ(user->banner, "https://pbs.twimg.com/profile_banners/12/1");
  EXPECT_EQ(user->location, "Here");
  // Kept as the text received, unlike the creation time of a tweet, which becomes a time point.
  EXPECT_EQ(user->createdAt, "Tue Mar 21 20:50:14 +0000 2006");
  EXPECT_TRUE(user->isVerified);
  EXPECT_EQ(user->followers, 100);
  EXPECT_EQ(user->followings, 50);
  EXPECT_TRUE(user->isFollowing);
  EXPECT_FALSE(user->isBeingFollowed);
}

// The record fails as a whole, with the JSON key, not the field name, as the path.
TEST(UserReading, RequiredKeysFailAtTheirKey) {
  struct Case {
    const char* label;
    std::string json;
    std::string_view path;
    Reason reason;
  };
  // The picture must be a valid address, so an empty one is refused, while a null location is
  // refused for being null. Counts have two limits: 1e39 exceeds single precision, which ends near
  // 3.4e38, and 9.3e18 passes that step but lies outside int64, which ends near 9.22e18.
  const Case cases[] = {
      {"missing id_str", without(kUserJSON, "id_str"), "id_str", Reason::missing},
      {"number id_str", with(kUserJSON, "id_str", "12"), "id_str", Reason::wrongKind},
      {"missing created_at", without(kUserJSON, "created_at"), "created_at", Reason::missing},
      {"null verified", with(kUserJSON, "verified", "null"), "verified", Reason::null},
      {"null location", with(kUserJSON, "location", "null"), "location", Reason::null},
      {"null description", with(kUserJSON, "description", "null"), "description", Reason::null},
      {"picture with a space", with(kUserJSON, "profile_image_url_https", R"("https://a b")"),
       "profile_image_url_https", Reason::invalidValue},
      {"empty picture", with(kUserJSON, "profile_image_url_https", R"("")"),
       "profile_image_url_https", Reason::invalidValue},
      {"count as string", with(kUserJSON, "followers_count", R"("42")"), "followers_count",
       Reason::wrongKind},
      {"count too large for a float", with(kUserJSON, "friends_count", "1e39"), "friends_count",
       Reason::invalidValue},
      {"count beyond int64 after narrowing", with(kUserJSON, "followers_count", "9.3e18"),
       "followers_count", Reason::invalidValue},
      {"count below int64 after narrowing", with(kUserJSON, "followers_count", "-9.3e18"),
       "followers_count", Reason::invalidValue},
      {"not an object", "[]", "", Reason::wrongKind},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto user = readJSON(c.json, readUser);
    ASSERT_FALSE(user.has_value());
    EXPECT_EQ(user.error().path, c.path);
    EXPECT_EQ(user.error().reason, c.reason);
  }
}

// The banner and the two follow flags never fail the user. An unusable banner counts as none, even
// where the same text would be an error for the picture.
TEST(UserReading, LenientKeysFallBack) {
  struct Case {
    const char* label;
    std::string json;
  };
  const Case cases[] = {
      {"no banner or flags",
       without(without(without(kUserJSON, "profile_banner_url"), "following"), "followed_by")},
      {"null banner, null flags",
       with(with(with(kUserJSON, "profile_banner_url", "null"), "following", "null"), "followed_by",
            "null")},
      {"empty banner, string flags",
       with(with(with(kUserJSON, "profile_banner_url", R"("")"), "following", R"("yes")"),
            "followed_by", "1")},
      {"banner with a space",
       with(without(kUserJSON, "following"), "profile_banner_url", R"("https://a b")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto user = readJSON(c.json, readUser);
    ASSERT_TRUE(user.has_value()) << user.error().message();
    EXPECT_FALSE(user->banner.has_value());
    // Flags are not converted from other kinds: the string "yes" and the number 1 both read as
    // false.
    EXPECT_FALSE(user->isFollowing);
    EXPECT_FALSE(user->isBeingFollowed);
    // An absent banner leaves its key out of the written text; the tweet writer puts null for
    // absent values instead.
    EXPECT_EQ(testing::writeJSON(writeUser, *user).find("profile_banner_url"), std::string::npos);
  }
}

// A count is narrowed to a float and then cut to a whole number, so large values change on
// reading.
TEST(UserReading, CountsGoThroughSinglePrecision) {
  struct Case {
    std::string_view number;
    std::int64_t expected;
  };
  // Floats are 8 apart near 123456789, and the closest one is 123456792. Near 2^24 the step is 2,
  // so 16777217 falls to 16777216. Fractions are cut towards zero, so -12.7 gives -12 and not -13.
  const Case cases[] = {
      {"16777216", 16777216},
      {"16777217", 16777216},
      {"12.7", 12},
      {"-12.7", -12},
      {"0", 0},
      {"123456789", 123456792},
      {"9.2e18", 9200000267938955264},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.number));
    auto user = readJSON(with(kUserJSON, "followers_count", c.number), readUser);
    ASSERT_TRUE(user.has_value()) << user.error().message();
    EXPECT_EQ(user->followers, c.expected);
  }
}

// An empty string is a value and is accepted where null is an error. The date is not parsed here,
// so a malformed one does not fail the user.
TEST(UserReading, EmptyStringsAndAnyCreatedAtReadAsGiven) {
  auto user = readJSON(with(with(with(kUserJSON, "location", R"("")"), "description", R"("")"),
                            "created_at", R"("not a date")"),
                       readUser);
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->location, "");
  EXPECT_EQ(user->description, "");
  EXPECT_EQ(user->createdAt, "not a date");
}

TEST(UserCacheForm, RoundTripsAndStaysStableAcrossTrips) {
  // This count is rounded to 123456792 on the first read. That number is itself a float value, so
  // later reads leave it alone and the records can be equal.
  auto first = readJSON(with(kUserJSON, "followers_count", "123456789"), readUser);
  ASSERT_TRUE(first.has_value());
  auto second = readJSON(testing::writeJSON(writeUser, *first), readUser, ReadContext::cacheFile());
  ASSERT_TRUE(second.has_value()) << second.error().message();
  // The third read starts from what the second one wrote, which would reveal a change that grows
  // with each save.
  auto third = readJSON(testing::writeJSON(writeUser, *second), readUser, ReadContext::cacheFile());
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(*second, *third);
}

}  // namespace
}  // namespace tessary
