// A rate-limited reply to each fetch of the service's table carries the x-rate-limit-* headers
// the real service sends, with nothing left.
#include <gtest/gtest.h>
#include <httplib.h>

#include "emulator/emulator.h"
#include "twitter_service/api/oauth.h"
#include "twitter_service/twitter_service.h"

namespace tessary {
namespace {

// Each fetch is built into a signed GET and sent with a plain HTTP client, not through the
// service, so the raw status, headers and body can be checked as they arrive.
TEST(RateLimitedReplies, EveryFetchGetsTheRateLimitHeaders) {
  emulator::EmulatorOptions options;
  options.printRequests = false;
  options.sample = {.homeTimelineCount = 5, .mentionsCount = 2, .listCount = 1, .userCount = 4};
  emulator::TwitterEmulator server(options);
  ASSERT_TRUE(server.start());
  const emulator::EmulatorCredentials credentials;
  httplib::Client http("127.0.0.1", server.port());
  http.set_read_timeout(10, 0);

  for (const TwitterService::Fetch* fetch : TwitterService::fetches()) {
    SCOPED_TRACE(fetch->name);
    const auto endpoint = emulator::TwitterEmulator::apiEndpointAt(fetch->request.path);
    ASSERT_TRUE(endpoint) << "the emulator has no route for " << fetch->request.path;
    // The fault serves one reply and is then used up, so it is set again for each fetch, even
    // where two fetches share an endpoint.
    server.setFault(*endpoint, {.status = 429, .times = 1});
    std::string target = "/1.1/" + fetch->request.path;
    const api::Request request = fetch->requestFor(server.accountId());
    // Builds the query in table order: parameters a=1 and b=x y give "?a=1&b=x%20y", and a fetch
    // without parameters gets no question mark.
    for (std::size_t i = 0; i < request.parameters.size(); ++i) {
      target += (i == 0 ? "?" : "&") + api::oauth::percentEncode(request.parameters[i].name) + "=" +
                api::oauth::percentEncode(request.parameters[i].value);
    }
    // The signature covers the method and the full URL with its query, so it must be made from the
    // same target, host and port that are sent below.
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
    // A missing header reads as an empty string, on which stoll would throw, so the test stops
    // here first.
    ASSERT_FALSE(reset.empty());
    EXPECT_GT(std::stoll(reset), 0);
    EXPECT_NE(reply->body.find("Rate limit exceeded"), std::string::npos) << reply->body;
    // The request itself was properly signed: only the fault made it fail.
    const auto sent = server.requests(*endpoint);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back().authenticated);
  }
}

}  // namespace
}  // namespace tessary
