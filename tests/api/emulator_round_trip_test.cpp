// The client against the loopback emulator over real HTTP: the emulator checks every signature
// on its own, so these tests catch signing faults that share a blind spot with our own tests.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <condition_variable>
#include <mutex>

#include "emulator/emulator.h"
#include "platform/image_decoder.h"
#include "platform/web.h"
#include "tests/support/fetch_cases.h"
#include "twitter_service/api/twitter_client.h"
#include "twitter_service/twitter_service.h"

namespace tessary::api {
namespace {

using emulator::Endpoint;
using emulator::TwitterEmulator;
using Query = std::vector<std::pair<std::string, std::string>>;

// One request's outcome as a line, waited for with a time limit.
class Outcome {
 public:
  // The returned handler holds a bare pointer to this object, so the Outcome must stay in place
  // for as long as a reply can still arrive.
  ReplyHandler handler() {
    return [this](Reply reply) {
      if (reply) {
        set("ok", std::move(*reply));
      } else {
        set("failed", reply.error().message());
      }
    };
  }
  // "ok" or "failed" and the body or error text; empty when nothing came in time.
  std::pair<std::string, std::string> wait() {
    // The predicate looks at kind_, so a reply that came before the wait began is not lost. The
    // result of wait_for is ignored: after ten seconds both strings are still empty, and the
    // caller's comparison with "ok" or "failed" fails.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !kind_.empty(); });
    return {kind_, text_};
  }

 private:
  // Both strings change under one lock, so a waiter that sees a kind also sees its text.
  void set(std::string kind, std::string text) {
    std::lock_guard lock(mutex_);
    kind_ = std::move(kind);
    text_ = std::move(text);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string kind_;
  std::string text_;
};

class EmulatorRoundTrip : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so recorded requests and faults do not carry
  // over from one test to the next.
  void SetUp() override { ASSERT_TRUE(emulator_.start().has_value()); }

  ClientConfig config() const {
    ClientConfig config;
    config.baseAddress = emulator_.baseAddress();
    config.consumerKey = credentials_.consumerKey;
    config.consumerSecret = credentials_.consumerSecret;
    config.timeLimit = std::chrono::seconds(10);
    return config;
  }
  UserToken token() const { return {credentials_.token, credentials_.tokenSecret}; }

  // Default values that are not handed to emulator_: signed requests pass only while the
  // emulator's own defaults agree with them.
  emulator::EmulatorCredentials credentials_;
  TwitterEmulator emulator_{quietOptions()};

 private:
  // Static, because it runs in a member initializer while the fixture is still being constructed.
  static emulator::EmulatorOptions quietOptions() {
    emulator::EmulatorOptions options;
    options.printRequests = false;
    return options;
  }
};

// Every fetch of the service's table reaches its route with exactly its parameters: one case
// per fetch.
TEST_F(EmulatorRoundTrip, EveryFetchIsAcceptedWithExactlyItsParameters) {
  auto client = TwitterClient::withUserToken(config(), token());
  for (const TwitterService::Fetch* fetch : TwitterService::fetches()) {
    SCOPED_TRACE(fetch->name);
    // The route is found from the fetch's path, and the assertion stops the test before an empty
    // result is dereferenced.
    const auto route = TwitterEmulator::apiEndpointAt(fetch->request.path);
    ASSERT_TRUE(route) << "the emulator has no route for " << fetch->request.path;
    Outcome outcome;
    client->send(fetch->requestFor(emulator_.accountId()), outcome.handler());
    const auto [kind, text] = outcome.wait();
    EXPECT_EQ(kind, "ok") << text;
    const auto recorded = emulator_.requests(*route);
    // Exactly one request, although the emulator lives through the whole loop: a repeated send, or
    // two fetches sharing a route, would fail here. It also guards the recorded[0] reads below.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(recorded[0].authenticated);
    EXPECT_EQ(recorded[0].token, credentials_.token);
    // The expected query comes from the tests' own table and is compared whole, so an extra
    // parameter fails as surely as a missing one.
    EXPECT_EQ(recorded[0].query, testing::fetchCase(*fetch).query(emulator_.accountId()));
  }
}

// Each row departs from a good request in one respect. Answers with an HTTP status must arrive as
// "HTTP 429: ..." and the like, while a request that gets no answer arrives as "Request failed:
// ...".
TEST_F(EmulatorRoundTrip, RefusalsAndFaultsArriveAsFailureTexts) {
  struct Case {
    const char* label;
    bool userToken;
    std::string consumerSecret;
    emulator::Fault fault;
    // Must stay below the ten seconds that Outcome waits, or the client's own timeout text would
    // come too late; the hanging row uses 300 ms, which also keeps the test short.
    std::chrono::milliseconds timeLimit;
    std::string expected;
  };
  const std::string secret = credentials_.consumerSecret;
  const auto normal = std::chrono::seconds(10);
  const Case cases[] = {
      {"no user token", false, secret, {}, normal, "HTTP 401: Invalid or expired token."},
      {"wrong consumer secret",
       true,
       "not-the-secret",
       {},
       normal,
       "HTTP 401: Could not authenticate you."},
      {"rate limited", true, secret, {.status = 429}, normal, "HTTP 429: Rate limit exceeded"},
      {"over capacity", true, secret, {.status = 503}, normal, "HTTP 503: Over capacity"},
      {"hung past the time limit",
       true,
       secret,
       {.hang = true},
       std::chrono::milliseconds(300),
       "Request failed: Timeout was reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    emulator_.setFault(Endpoint::homeTimeline, c.fault);
    auto configuration = config();
    configuration.consumerSecret = c.consumerSecret;
    configuration.timeLimit = c.timeLimit;
    // Outside the block below, so that it outlives the client whose handler points to it.
    Outcome outcome;
    {
      auto client = c.userToken ? TwitterClient::withUserToken(configuration, token())
                                : TwitterClient::consumerOnly(configuration);
      client->send({"statuses/home_timeline.json", {{"count", "200"}}}, outcome.handler());
      EXPECT_EQ(outcome.wait(), std::make_pair(std::string("failed"), c.expected));
    }
    emulator_.clearFaults();
  }
}

TEST_F(EmulatorRoundTrip, TheAccountsPictureReadsAndDecodes) {
  auto client = TwitterClient::withUserToken(config(), token());
  Outcome outcome;
  client->send({"account/verify_credentials.json", {}}, outcome.handler());
  const auto [kind, body] = outcome.wait();
  ASSERT_EQ(kind, "ok") << body;

  simdjson::dom::parser parser;
  std::string_view address;
  // A parse error, an absent field and a value that is not a string all surface in this one error
  // code. The view points into the parser's memory, so the parser must outlive it.
  ASSERT_EQ(parser.parse(body)["profile_image_url_https"].get(address), simdjson::SUCCESS);
  std::string fullSize(address);
  // Seven is the length of "_normal": "me_normal.png" becomes "me.png". Without that marker find
  // returns npos and erase throws, which fails the test.
  fullSize.erase(fullSize.find("_normal"), 7);

  WebReader reader;
  for (const std::string& picture : {std::string(address), fullSize}) {
    SCOPED_TRACE(picture);
    auto bytes = reader.read(picture);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    auto image = decodeImage(*bytes);
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_FALSE(image->isEmpty());
  }
}

// Awkward parameter values signed by us and checked by the emulator's own verifier.
TEST(IndependentVerification, AcceptsOurSignaturesForAwkwardValues) {
  // The secrets contain characters that must be escaped in the signing key, where a plain "&"
  // separates the two: "c s&+/=" and "t%s" give "c%20s%26%2B%2F%3D&t%25s".
  const oauth::Credentials credentials{"ck", "c s&+/=", "tok", "t%s"};
  // The rows cover no query at all, spaces and plus signs, non-ASCII bytes, a repeated name, names
  // differing in case, an empty value, and separators inside names and values. OAuth sorts by
  // encoded bytes, so "Q" comes before "q", and the "q" value starting with "%E2" before "a".
  const Query queries[] = {
      {},
      {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}},
      {{"q", "\xE2\x98\x83 snow~man_1.0-x"}, {"q", "a"}, {"Q", ""}},
      {{"a b", "c=d&e"}, {"*", "'()!"}},
  };
  for (const auto& query : queries) {
    std::string url = "http://127.0.0.1:8080/1.1/statuses/home_timeline.json";
    for (std::size_t i = 0; i < query.size(); ++i) {
      // The signer gets the query encoded within the URL, the verifier gets the raw pairs and the
      // bare URL. For the last row the URL gains "?a%20b=c%3Dd%26e&%2A=%27%28%29%21".
      url += (i == 0 ? "?" : "&") + oauth::percentEncode(query[i].first) + "=" +
             oauth::percentEncode(query[i].second);
    }
    SCOPED_TRACE(url);
    const auto header = oauth::authorizationHeader("GET", url, {}, credentials, "n0nce", "42");
    ASSERT_TRUE(header.has_value());
    const auto check = emulator::verifyOAuthSignature(
        "GET", "http://127.0.0.1:8080/1.1/statuses/home_timeline.json", query, *header,
        credentials.consumerSecret, credentials.tokenSecret);
    EXPECT_TRUE(check.valid) << check.problem;
    EXPECT_EQ(check.token, "tok");
  }
}

// A POST's form body is part of what is signed: our signer and the emulator's verifier agree
// on it, and a body changed after signing is caught.
TEST(IndependentVerification, AcceptsOurSignedFormBodiesAndCatchesAChangedOne) {
  const oauth::Credentials credentials{"ck", "cs", "tok", "ts"};
  const std::string url = "http://127.0.0.1:8080/1.1/statuses/update.json?include_entities=true";
  const std::vector<oauth::Parameter> body{
      {"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}, {"oauth_verifier", "42"}};
  // The callback travels as an extra header parameter and the verifier as a form field, so the
  // checks below show that both places are read.
  const auto header = oauth::authorizationHeader("POST", url, body, credentials, "n0nce", "42",
                                                 {{"oauth_callback", "oob"}});
  ASSERT_TRUE(header.has_value());
  // The verifier takes query and form fields as one list, so the URL's own parameter has to be
  // added by hand; leaving it out would break the signature.
  Query sent{{"include_entities", "true"}};
  for (const auto& parameter : body)
    sent.emplace_back(parameter.name, parameter.value);
  const auto check = emulator::verifyOAuthSignature(
      "POST", "http://127.0.0.1:8080/1.1/statuses/update.json", sent, *header, "cs", "ts");
  EXPECT_TRUE(check.valid) << check.problem;
  EXPECT_EQ(check.callback, "oob");
  EXPECT_EQ(check.verifier, "42");

  // Index 1 is the status, after include_entities. The header is kept as signed, so only the body
  // differs.
  sent[1].second = "Hello Ladies + Gentlemen, a changed OAuth request!";
  EXPECT_FALSE(emulator::verifyOAuthSignature("POST",
                                              "http://127.0.0.1:8080/1.1/statuses/update.json",
                                              sent, *header, "cs", "ts")
                   .valid);
}

}  // namespace
}  // namespace tessary::api
