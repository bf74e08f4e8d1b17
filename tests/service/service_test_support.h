// Fixtures of the service tests: API-shaped JSON for tweets, users and lists. The scripted API
// client, line recorder, scratch folder and test clock come from the test support library.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "emulator/sample_data.h"
#include "model/tweet.h"
#include "tests/support/line_recorder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_api.h"
#include "tests/support/test_clock.h"
#include "twitter_service/api/twitter_client.h"
#include "twitter_service/cache/twitter_cache.h"
#include "twitter_service/twitter_service.h"

namespace tessary::testing {

using namespace std::chrono_literals;

inline constexpr auto kQueueTimeLimit = std::chrono::milliseconds(10'000);

// ---- API-shaped JSON ----

inline std::string userJSON(const std::string& id) {
  // The id stands once as a bare JSON number and otherwise inside strings, so it has to be digits:
  // userJSON("7") gives "id":7, "id_str":"7" and the screen name user7.
  return R"({"id":)" + id + R"(,"id_str":")" + id + R"(","name":"User )" + id +
         R"(","screen_name":"user)" + id +
         R"(","description":"","location":"","created_at":"Wed Oct 10 20:19:24 +0000 2018",)"
         R"("verified":false,"followers_count":1,"friends_count":2,)"
         R"("profile_image_url_https":"https://pbs.example/u)" +
         id + R"(_normal.png"})";
}

// A status posted `secondsAgo` before testNow(); `text` is JSON string content.
inline std::string statusJSON(const std::string& id, int secondsAgo,
                              const std::string& text = "hello") {
  // The id goes in only as a quoted string here, and each status has user 7 as its author.
  return R"({"id_str":")" + id + R"(","full_text":")" + text + R"(","created_at":")" +
         emulator::formatTwitterTimestamp(testNow() - std::chrono::seconds(secondsAgo)) +
         R"(","source":"web","favorite_count":0,"retweet_count":0,"favorited":false,)"
         R"("retweeted":false,"user":)" +
         userJSON("7") + "}";
}

// The path names and the owner belong together: id "12" gives the slug l12, the full name
// @user7/l12 and the uri /user7/lists/l12, and user7 is the screen name userJSON("7") produces.
// Change one and the others must follow.
inline std::string listJSON(const std::string& id) {
  return R"({"id_str":")" + id + R"(","slug":"l)" + id + R"(","name":"L)" + id +
         R"(","full_name":"@user7/l)" + id +
         R"(","mode":"public","following":false,"member_count":3,"subscriber_count":1,)"
         R"("uri":"/user7/lists/l)" +
         id + R"(","created_at":"Wed Oct 10 20:19:24 +0000 2018","user":)" + userJSON("7") + "}";
}

// Joins items that are already JSON text, without quoting or escaping them; no items give [].
inline std::string jsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  // The comma goes before each item but the first, since JSON allows none after the last.
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i ? "," : "") + items[i];
  return out + "]";
}

// Builds a tweet without going through JSON. Only the id, text and time are set; other fields keep
// what Tweet starts with. A larger secondsAgo makes an older tweet.
inline TweetPtr makeTweet(const std::string& id, int secondsAgo, const std::string& text = "") {
  auto tweet = std::make_shared<Tweet>();
  tweet->id = id;
  tweet->text = text;
  tweet->createdAt = testNow() - std::chrono::seconds(secondsAgo);
  return tweet;
}

// Keeps order and duplicates, so comparing the result also checks the order of the tweets. No
// pointer may be null.
inline std::vector<std::string> idsOf(const std::vector<TweetPtr>& tweets) {
  std::vector<std::string> ids;
  for (const auto& tweet : tweets)
    ids.push_back(tweet->id);
  return ids;
}

}  // namespace tessary::testing
