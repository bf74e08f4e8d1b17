/*
 * Generates sample timelines, lists and account replies from a seed, parses them with simdjson and
 * checks the shape and content a client would read. The helpers turn a lookup that fails into a
 * value that can be compared, so a missing field fails one expectation and the loop goes on. Most
 * tests treat the sample as fixed data, but the one for newer statuses depends on call order,
 * because each status made moves the point that the next must pass.
 */
#include "emulator/sample_data.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessary::emulator {
namespace {

// The element returned points into the parser's own storage, so the parser must outlive it, and
// parsing again with the same parser invalidates it. That is why callers pass the parser in.
simdjson::dom::element parse(simdjson::dom::parser& parser, const std::string& json) {
  auto result = parser.parse(json);
  EXPECT_EQ(result.error(), simdjson::SUCCESS) << json.substr(0, 200);
  return result.value_unsafe();
}

using Kind = simdjson::dom::element_type;

// Gives nullopt when any step of the lookup failed, such as an absent key. A JSON null is still a
// kind of its own, so the two cases stay distinct.
std::optional<Kind> kindOf(simdjson::simdjson_result<simdjson::dom::element> result) {
  simdjson::dom::element element;
  if (result.get(element) != simdjson::SUCCESS)
    return std::nullopt;
  return element.type();
}

// Takes a lookup not yet checked, such as list["user"]. An error in it carries through the next
// key and comes out as the same "<missing id_str>" text as an absent key.
std::string text(simdjson::simdjson_result<simdjson::dom::element> element, const char* key) {
  std::string_view value;
  if (element[key].get(value) != simdjson::SUCCESS)
    return "<missing " + std::string(key) + ">";
  return std::string(value);
}

std::string text(simdjson::dom::element element, const char* key) {
  std::string_view value;
  if (element[key].get(value) != simdjson::SUCCESS)
    return "<missing " + std::string(key) + ">";
  return std::string(value);
}

TEST(SampleDataTest, SameSeedGivesSameBytesAndOtherSeedsDiffer) {
  const SampleData first({.seed = 42});
  const SampleData again({.seed = 42});
  const SampleData other({.seed = 43});
  EXPECT_EQ(first.homeTimelineJSON(), again.homeTimelineJSON());
  EXPECT_EQ(first.mentionsTimelineJSON(), again.mentionsTimelineJSON());
  EXPECT_EQ(first.ownedListsJSON(), again.ownedListsJSON());
  EXPECT_EQ(first.verifyCredentialsJSON(), again.verifyCredentialsJSON());
  EXPECT_NE(first.homeTimelineJSON(), other.homeTimelineJSON());
}

TEST(SampleDataTest, HomeTimelineIsNewestFirstWithUniqueIdsAndFullUsers) {
  const SampleData sample({.seed = 5, .homeTimelineCount = 200});
  simdjson::dom::parser parser;
  auto reply = parse(parser, sample.homeTimelineJSON());
  simdjson::dom::array statuses;
  ASSERT_EQ(reply.get(statuses), simdjson::SUCCESS);
  EXPECT_EQ(statuses.size(), 200u);
  // The first status carries the sample's default base time, so this date changes if that default
  // does.
  EXPECT_EQ(text(statuses.at(0), "created_at"), "Wed Dec 16 12:00:00 +0000 2026");

  std::set<std::string> ids;
  // Starting at the largest value lets the first id pass the strict comparison below.
  std::uint64_t previousId = UINT64_MAX;
  for (auto status : statuses) {
    const std::string id = text(status, "id_str");
    EXPECT_TRUE(ids.insert(id).second) << id;
    std::uint64_t numeric = 0;
    ASSERT_EQ(status["id"].get(numeric), simdjson::SUCCESS);
    // The number and its string form must agree, since readers may use either one.
    EXPECT_EQ(std::to_string(numeric), id);
    EXPECT_LT(numeric, previousId) << "ids must descend, newest first";
    previousId = numeric;
    for (const char* key : {"full_text", "source", "created_at", "lang"}) {
      SCOPED_TRACE(key);
      EXPECT_EQ(kindOf(status[key]), Kind::STRING);
    }
    for (const char* key : {"favorited", "retweeted", "truncated", "is_quote_status"}) {
      SCOPED_TRACE(key);
      EXPECT_EQ(kindOf(status[key]), Kind::BOOL);
    }
    EXPECT_EQ(kindOf(status["entities"]), Kind::OBJECT);
    auto user = status["user"];
    for (const char* key : {"id_str", "name", "screen_name", "location", "description",
                            "created_at", "profile_image_url", "profile_image_url_https",
                            "profile_background_color", "translator_type"}) {
      SCOPED_TRACE(key);
      EXPECT_EQ(kindOf(user[key]), Kind::STRING);
    }
    for (const char* key : {"id", "followers_count", "friends_count", "listed_count",
                            "favourites_count", "statuses_count"}) {
      SCOPED_TRACE(key);
      // simdjson reports UINT64 only for integers too large for a signed 64-bit value, so either
      // kind counts as a whole number.
      EXPECT_TRUE(kindOf(user[key]) == Kind::INT64 || kindOf(user[key]) == Kind::UINT64);
    }
    for (const char* key : {"verified", "protected", "following", "geo_enabled"}) {
      SCOPED_TRACE(key);
      EXPECT_EQ(kindOf(user[key]), Kind::BOOL);
    }
  }
}

// Counts how often the sample exercises each feature that readers must handle.
TEST(SampleDataTest, TimelineCoversTheFeaturesReadersMustHandle) {
  const SampleData sample({.seed = 9, .homeTimelineCount = 400});
  const std::string json = sample.homeTimelineJSON();
  simdjson::dom::parser parser;
  simdjson::dom::array statuses;
  ASSERT_EQ(parse(parser, json).get(statuses), simdjson::SUCCESS);

  int retweets = 0, quotes = 0, replies = 0, photos = 0, videos = 0, misspelt = 0, gifs = 0;
  int banners = 0;
  std::string allText;
  for (auto status : statuses) {
    if (kindOf(status["retweeted_status"]) == Kind::OBJECT)
      ++retweets;
    // Without a permalink the error passes through the second key, so the status is simply not
    // counted.
    if (kindOf(status["quoted_status_permalink"]["url"]) == Kind::STRING)
      ++quotes;
    // Testing for a string leaves out both an absent field and a null one.
    if (kindOf(status["in_reply_to_screen_name"]) == Kind::STRING)
      ++replies;
    if (status["user"]["profile_banner_url"].error() == simdjson::SUCCESS)
      ++banners;
    allText += text(status, "full_text");
    simdjson::dom::array media;
    // A retweet's media is looked up in the nested original; any other status is read directly.
    auto content = status["retweeted_status"].error() == simdjson::SUCCESS
                       ? status["retweeted_status"]
                       : status;
    // Statuses without media leave the loop here, so counts that apply to every status must be
    // taken above this line.
    if (content["extended_entities"]["media"].get(media) != simdjson::SUCCESS)
      continue;
    for (auto item : media) {
      const std::string type = text(item, "type");
      photos += type == "photo";
      videos += type == "video";
      gifs += type == "animated_gif";
      EXPECT_EQ(kindOf(item["sizes"]["large"]["w"]), Kind::INT64);
      if (type != "photo") {
        EXPECT_EQ(kindOf(item["video_info"]["aspect_ratio"]), Kind::ARRAY);
        // The odd spelling of this key is deliberate and must match the generated data exactly. It
        // is looked up beside the correctly spelled aspect_ratio, which every video and GIF must
        // have.
        if (item["video_info"]["apsectRatio"].error() == simdjson::SUCCESS)
          ++misspelt;
      }
    }
  }
  EXPECT_GT(retweets, 10);
  EXPECT_GT(quotes, 5);
  EXPECT_GT(replies, 10);
  EXPECT_GT(photos, 10);
  EXPECT_GT(videos + gifs, 2);
  EXPECT_GT(misspelt, 0);
  // Together with the check above, this requires some videos or GIFs with the misspelt key and
  // some without, so readers meet both forms.
  EXPECT_LT(misspelt, videos + gifs);
  EXPECT_GT(banners, 0);
  // At least one of the 400 statuses must come from a user without a banner.
  EXPECT_LT(banners, 400);

  const std::vector<std::pair<const char*, std::string>> needles{
      {"escaped ampersand", "&amp;"},
      {"escaped less-than", "&lt;"},
      {"numeric reference", "&#"},
      {"line feed", "\n"},
      {"carriage return", "\r"},
      {"emoji", "🤞"},
      {"CJK", "東京"},
      {"Arabic", "القاهرة"},
      {"Hebrew", "שלום"},
  };
  // This text has already been through the JSON parser, so "&amp;" is an HTML entity left in the
  // tweet itself, while the line feed and carriage return are real characters.
  for (const auto& [label, needle] : needles) {
    SCOPED_TRACE(label);
    EXPECT_NE(allText.find(needle), std::string::npos);
  }
  // Both escapings the service has used appear in the raw bytes.
  EXPECT_NE(json.find("\\/"), std::string::npos);
  EXPECT_NE(json.find("\\ud83"), std::string::npos);
  // The slash in </a> is plain here, whereas the search for \/ above needs an escaped one, so both
  // styles must occur in one reply.
  EXPECT_NE(json.find("rel=\\\"nofollow\\\">Twitter Web App</a>"), std::string::npos);
}

TEST(SampleDataTest, PictureAddressesFollowTheConfiguredBase) {
  const SampleData sample({.seed = 3,
                           .homeTimelineCount = 20,
                           .pictureBaseAddress = "http://127.0.0.1:8080/profile_images/"});
  simdjson::dom::parser parser;
  simdjson::dom::array statuses;
  ASSERT_EQ(parse(parser, sample.homeTimelineJSON()).get(statuses), simdjson::SUCCESS);
  for (auto status : statuses) {
    auto user = status["user"];
    const SampleUser* known = sample.findUser(text(user, "id_str"));
    ASSERT_NE(known, nullptr);
    // The address is the base, the user's id, a slash, the picture key and "_normal.png". The base
    // already ends in a slash, so none is added after it.
    EXPECT_EQ(text(user, "profile_image_url_https"), "http://127.0.0.1:8080/profile_images/" +
                                                         known->id + "/" + known->pictureKey +
                                                         "_normal.png");
  }
}

TEST(SampleDataTest, MentionsListsAndAccountReplies) {
  const SampleData sample({.seed = 11, .mentionsCount = 30, .listCount = 7});
  const SampleUser& account = sample.account();
  simdjson::dom::parser parser;

  simdjson::dom::array mentions;
  ASSERT_EQ(parse(parser, sample.mentionsTimelineJSON()).get(mentions), simdjson::SUCCESS);
  EXPECT_EQ(mentions.size(), 30u);
  for (auto status : mentions) {
    EXPECT_NE(text(status, "full_text").find("@" + account.screenName), std::string::npos);
  }

  auto lists = parse(parser, sample.ownedListsJSON());
  // A cursor of "0" in both directions tells a client that there are no further pages to ask for.
  EXPECT_EQ(text(lists, "next_cursor_str"), "0");
  EXPECT_EQ(text(lists, "previous_cursor_str"), "0");
  simdjson::dom::array items;
  ASSERT_EQ(lists["lists"].get(items), simdjson::SUCCESS);
  EXPECT_EQ(items.size(), 7u);
  for (auto list : items) {
    for (const char* key : {"id_str", "slug", "mode", "full_name", "name", "uri", "created_at"}) {
      SCOPED_TRACE(key);
      EXPECT_EQ(kindOf(list[key]), Kind::STRING);
    }
    // Every owned list must name the signed-in account as its user, the same id that the
    // credentials reply gives below.
    EXPECT_EQ(text(list["user"], "id_str"), account.id);
    EXPECT_EQ(kindOf(list["following"]), Kind::BOOL);
  }

  auto user = parse(parser, sample.verifyCredentialsJSON());
  EXPECT_EQ(text(user, "id_str"), account.id);
  EXPECT_EQ(text(user, "screen_name"), account.screenName);
}

TEST(SampleDataTest, NewerStatusesAreNewerThanEverythingBefore) {
  SampleData sample({.seed = 2, .homeTimelineCount = 10});
  simdjson::dom::parser parser;
  std::uint64_t newest = 0;
  // The front of the home statuses is the newest, so its id is the first one to beat.
  auto first = parse(parser, sample.homeStatuses().front());
  ASSERT_EQ(first["id"].get(newest), simdjson::SUCCESS);
  const auto base = sample.options().baseTime;
  struct Case {
    const char* label;
    TimePoint at;
    std::string expectedTime;
  };
  // The order of these cases matters, as each builds on the one before. The newest status starts
  // at 12:00:00, so asking for 11:00:00 gives 12:00:01. Asking for 12:00:00 is then too early as
  // well and gives 12:00:02, while 12:05:00 is already later and stays unchanged.
  const std::vector<Case> cases{
      {"earlier than the newest: one second later", base - std::chrono::hours(1),
       "Wed Dec 16 12:00:01 +0000 2026"},
      {"same moment again: another second later", base, "Wed Dec 16 12:00:02 +0000 2026"},
      {"later: taken as given", base + std::chrono::minutes(5), "Wed Dec 16 12:05:00 +0000 2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string json = sample.makeNewerStatus(c.at);
    simdjson::dom::parser own;
    auto status = parse(own, json);
    EXPECT_EQ(text(status, "created_at"), c.expectedTime);
    std::uint64_t id = 0;
    ASSERT_EQ(status["id"].get(id), simdjson::SUCCESS);
    EXPECT_GT(id, newest);
    // Carrying the id forward makes each new status beat the previous one, not just the original
    // timeline.
    newest = id;
  }
}

TEST(SampleDataTest, TimestampFormat) {
  // 1539202764 seconds is 17814 whole days after the epoch plus 73164 seconds, which is 20:19:24
  // in UTC.
  EXPECT_EQ(formatTwitterTimestamp(TimePoint{std::chrono::seconds{1539202764}}),
            "Wed Oct 10 20:19:24 +0000 2018");
}

}  // namespace
}  // namespace tessary::emulator
