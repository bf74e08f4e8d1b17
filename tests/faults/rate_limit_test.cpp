// A rate-limited reply from each of the four endpoints carries the x-rate-limit-* headers the
// real service sends, with nothing left.
#include <gtest/gtest.h>
#include <httplib.h>

#include "emulator/emulator.h"
#include "twitter_service/api/oauth.h"

namespace tessary {
namespace {

using emulator::Endpoint;

TEST(RateLimitedReplies, EveryEndpointSendsTheRateLimitHeaders) {
  emulator::EmulatorOptions options;
  options.printRequests = false;
  options.sample = {.homeTimelineCount = 5, .mentionsCount = 2, .listCount = 1, .userCount = 4};
  emulator::TwitterEmulator server(options);
  ASSERT_TRUE(server.start());
  const emulator::EmulatorCredentials credentials;
  httplib::Client http("127.0.0.1", server.port());
  http.set_read_timeout(10, 0);

  struct Case {
    const char* label;
    Endpoint endpoint;
    std::string query;
  };
  const Case cases[] = {
      {"home timeline", Endpoint::homeTimeline,
       "count=200&include_entities=true&tweet_mode=extended"},
      {"mentions", Endpoint::mentionsTimeline, "count=50&tweet_mode=extended"},
      {"owned lists", Endpoint::ownedLists, "user_id=" + server.accountId()},
      {"account", Endpoint::verifyCredentials, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server.setFault(c.endpoint, {.status = 429, .times = 1});
    const std::string path = "/1.1/" + emulator::TwitterEmulator::endpointPath(c.endpoint);
    const std::string target = c.query.empty() ? path : path + "?" + c.query;
    auto header = api::oauth::authorizationHeader(
        "GET", "http://127.0.0.1:" + std::to_string(server.port()) + target, {},
        {credentials.consumerKey, credentials.consumerSecret, credentials.token,
         credentials.tokenSecret},
        "faultsuitenonce", "1797433445");
    ASSERT_TRUE(header) << header.error();
    auto reply = http.Get(target, {{"Authorization", *header}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 429);
    EXPECT_EQ(reply->get_header_value("x-rate-limit-limit"), "15");
    EXPECT_EQ(reply->get_header_value("x-rate-limit-remaining"), "0");
    const std::string reset = reply->get_header_value("x-rate-limit-reset");
    ASSERT_FALSE(reset.empty());
    EXPECT_GT(std::stoll(reset), 0);
    EXPECT_NE(reply->body.find("Rate limit exceeded"), std::string::npos) << reply->body;
    // The request itself was properly signed: only the fault made it fail.
    const auto sent = server.requests(c.endpoint);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back().authenticated);
  }
}

}  // namespace
}  // namespace tessary
