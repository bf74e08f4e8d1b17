/*
 * Runs TwitterClient against a local HTTP server and checks what it sends, how it reports each
 * outcome and how it shuts down. configFor points a client at the server with a fixed clock and
 * nonce, which makes the Authorization header predictable. send() queues a request, the client's
 * own thread performs it, and the callback turns the reply into a line of text in Outcomes, where
 * the test thread waits for it. Because those callbacks refer to Outcomes, it is declared before
 * the client in the tests and so destroyed after it. The last test covers the error texts without
 * a server.
 */
#include "twitter_service/api/twitter_client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/fetch_cases.h"
#include "tests/support/loopback_http_server.h"
#include "twitter_service/twitter_service.h"

namespace tessary::api {
namespace {

using testing::HttpReply;
using testing::HttpRequest;
using testing::httpResponse;
using testing::LoopbackHttpServer;

// Longer than the 200 ms limit of the timeout test, so there the client's own time limit is what
// ends the request.
constexpr auto kWaitLimit = std::chrono::seconds(10);
constexpr std::int64_t kNow = 1700000000;

// Ends the base address without a slash, and the request paths begin without one: /1.1 and
// statuses/home_timeline.json must reach the server joined as /1.1/statuses/home_timeline.json.
ClientConfig configFor(const LoopbackHttpServer& server) {
  ClientConfig config;
  config.baseAddress = server.baseAddress() + "/1.1";
  config.consumerKey = "consumer-key";
  config.consumerSecret = "consumer-secret-value";
  config.timeLimit = std::chrono::seconds(10);
  config.clock = fixedClock(TimePoint{std::chrono::seconds(kNow)});
  // A constant nonce together with the fixed clock lets a test compute the very same signature as
  // the client.
  config.nonceSource = [] { return std::string("fixednonce"); };
  return config;
}

// Collects callback outcomes from the client thread; waits are bounded.
class Outcomes {
 public:
  // Returns a handler that writes "1 ok: []" or "1 failed: ..." for the label 1. It captures this
  // object by pointer, so the object must stay alive until the handler has run.
  ReplyHandler reply(std::string label) {
    return [this, label](Reply reply) {
      add(label + (reply ? " ok: " + *reply : " failed: " + reply.error().message()));
    };
  }
  // Text and thread id are added under one lock, so equal positions in the two lists belong to the
  // same callback.
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  // Returns false if the lines have not arrived within kWaitLimit. Lines added before the call
  // count, since the condition is tested before waiting, so a fast reply is not missed.
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return lines_.size() >= count; });
  }
  // Hands out a copy made under the lock, so the caller can compare it while the client's thread
  // goes on adding.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};

// Sends the body unchanged with status 200 and does not check that it is JSON; a test below uses
// it to send HTML and cut-off text.
HttpReply jsonReply(const std::string& body) {
  return {httpResponse(200, body)};
}

// Requests of the shapes the service sends; the client itself knows no endpoint.
const Request kHome{"statuses/home_timeline.json",
                    {{"count", "200"}, {"include_entities", "true"}, {"tweet_mode", "extended"}}};
const Request kMentions{"statuses/mentions_timeline.json",
                        {{"count", "50"}, {"tweet_mode", "extended"}}};
// Without parameters, which covers a request that has no query string.
const Request kAccount{"account/verify_credentials.json", {}};

// Every fetch of the service's table, as the client sends it: one case per fetch.
TEST(TwitterClient, SendsEachFetchOfTheTableSignedForItsToken) {
  // One server serves all cases, so its list of recorded requests keeps growing; the counter sent
  // below tracks how long it should be.
  LoopbackHttpServer server([](const HttpRequest&) { return jsonReply("[]"); });
  struct Case {
    std::string label;
    bool userToken;
    Request request;
    std::string target;
  };
  std::vector<Case> cases;
  for (const TwitterService::Fetch* fetch : TwitterService::fetches()) {
    // The same user id goes into the request and into the expected target, so a fetch that puts it
    // in the wrong place shows up as a difference.
    cases.push_back({std::string(fetch->name), true, fetch->requestFor("783214"),
                     "/1.1/" + testing::fetchCase(*fetch).target("783214")});
  }
  // Repeats one fetch without a user token, to cover the signature made with the consumer
  // credentials alone.
  const auto& home = testing::fetchNamed("home");
  cases.push_back({"consumer-only home timeline", false, home.request,
                   "/1.1/" + testing::fetchCase(home).target("")});
  const UserToken token{"user-token", "user-token-secret"};
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto config = configFor(server);
    Outcomes outcomes;  // outlives the client, whose thread reports into it
    auto client = c.userToken ? TwitterClient::withUserToken(config, token)
                              : TwitterClient::consumerOnly(config);
    client->send(c.request, outcomes.reply("r"));
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.lines(), std::vector<std::string>{"r ok: []"});

    const auto requests = server.requests();
    // Exactly one more request than before: a client that sent something twice, or not at all,
    // fails here.
    ASSERT_EQ(requests.size(), ++sent);
    const auto& request = requests.back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, c.target);
    // Empty token fields make authorizationHeader leave oauth_token out, matching a consumer-only
    // client.
    const oauth::Credentials credentials{config.consumerKey, config.consumerSecret,
                                         c.userToken ? token.token : "",
                                         c.userToken ? token.secret : ""};
    // The expected header comes from the same signing function, applied to the full target with
    // its query. This shows that the client passes the right method, address, credentials, nonce
    // and time; the signing itself is checked in the OAuth tests.
    const auto expected =
        oauth::authorizationHeader("GET", server.baseAddress() + c.target, {}, credentials,
                                   "fixednonce", std::to_string(kNow));
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(request.headers.at("authorization"), *expected);
    EXPECT_EQ(request.headers.at("authorization").find("oauth_token=") != std::string::npos,
              c.userToken);
  }
}

TEST(TwitterClient, DeliversInOrderOnItsOwnThreadOverOneConnection) {
  // Only the mentions request gets [1], so a reply delivered to the wrong callback would show in
  // the lines.
  LoopbackHttpServer server([](const HttpRequest& request) {
    return jsonReply(request.target.find("mentions") != std::string::npos ? "[1]" : "{}");
  });
  Outcomes outcomes;
  auto client = TwitterClient::consumerOnly(configFor(server));
  client->send(kAccount, outcomes.reply("1"));
  client->send(kMentions, outcomes.reply("2"));
  client->send({"lists/ownerships.json", {{"user_id", "7"}}}, outcomes.reply("3"));
  ASSERT_TRUE(outcomes.waitFor(3));
  EXPECT_EQ(outcomes.lines(), (std::vector<std::string>{"1 ok: {}", "2 ok: [1]", "3 ok: {}"}));
  // Callbacks must not run on the thread that called send().
  for (const auto& id : outcomes.threads())
    EXPECT_NE(id, std::this_thread::get_id());
  // Three requests over one connection show that the client keeps it open between them.
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST(TwitterClient, ReportsFailuresAsOneLineWithStatusAndTheApiMessage) {
  struct Case {
    const char* label;
    HttpReply reply;
    std::string expected;
  };
  // The error text comes from the API's JSON when there is one, in either the errors list or the
  // older single form; otherwise the reason phrase stands in. In the last row the header announces
  // 100 bytes but 7 arrive. Those 7 would be valid JSON, so the failure has to come from the
  // length and not from the parser.
  const Case cases[] = {
      {"401 with the API's error body",
       {httpResponse(401, R"({"errors":[{"code":32,"message":"Could not authenticate you."}]})",
                     "Unauthorized")},
       "r failed: HTTP 401: Could not authenticate you."},
      {"429 rate limit",
       {httpResponse(429, R"({"errors":[{"code":88,"message":"Rate limit exceeded"}]})",
                     "Too Many Requests", "x-rate-limit-remaining: 0\r\n")},
       "r failed: HTTP 429: Rate limit exceeded"},
      {"older single error form",
       {httpResponse(403, R"({"error":"Not authorized."})", "Forbidden")},
       "r failed: HTTP 403: Not authorized."},
      {"500 without a body: the reason phrase",
       {httpResponse(500, "", "Internal Server Error")},
       "r failed: HTTP 500: Internal Server Error"},
      {"503 with a body that is not JSON",
       {httpResponse(503, "<html>down</html>", "Service Unavailable")},
       "r failed: HTTP 503: Service Unavailable"},
      {"message with a line break stays one line",
       {httpResponse(401, R"({"errors":[{"code":1,"message":"two\nlines"}]})", "Unauthorized")},
       "r failed: HTTP 401: two lines"},
      {"body cut short",
       {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[1,2,3]", HttpReply::Then::close},
       "r failed: Request failed: Transferred a partial file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoopbackHttpServer server([&](const HttpRequest&) { return c.reply; });
    Outcomes outcomes;
    auto client = TwitterClient::withUserToken(configFor(server), {"tok", "token-secret-value"});
    client->send(kHome, outcomes.reply("r"));
    ASSERT_TRUE(outcomes.waitFor(1));
    const auto line = outcomes.lines().front();
    EXPECT_EQ(line, c.expected);
    // The consumer secret and the token secret both contain this word, so one search covers the
    // two.
    EXPECT_EQ(line.find("secret"), std::string::npos);
  }
}

// A 200 whose body is not JSON (a captive portal's page, an empty or cut-off body) fails the
// request with the status it came with; JSON of any kind is handed on for the caller to read.
TEST(TwitterClient, ASuccessThatIsNotJsonIsARequestFailure) {
  struct Case {
    const char* label;
    std::string body;
    std::string expected;  // the whole line, or its start for the parser's own words
    bool whole;
  };
  // The parser's own explanation follows this prefix, and the rows with whole set to false leave
  // its wording open.
  const std::string notJSON = "r failed: HTTP 200: reply is not JSON: ";
  const Case cases[] = {
      {"HTML page", "<html><body>Sign in to the network</body></html>", notJSON, false},
      {"empty body", "", notJSON, false},
      {"JSON cut off", R"([{"id_str":"1")", notJSON, false},
      {"two texts", "[] []", notJSON, false},
      {"JSON of another kind", R"({"id_str":"1"})", R"(r ok: {"id_str":"1"})", true},
      {"a JSON scalar", R"("text")", R"(r ok: "text")", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoopbackHttpServer server([&](const HttpRequest&) { return jsonReply(c.body); });
    Outcomes outcomes;
    auto client = TwitterClient::withUserToken(configFor(server), {"tok", "token-secret-value"});
    client->send(kHome, outcomes.reply("r"));
    ASSERT_TRUE(outcomes.waitFor(1));
    const auto line = outcomes.lines().front();
    if (c.whole) {
      EXPECT_EQ(line, c.expected);
    } else {
      // The length comparison demands that some explanation follows the prefix, which starts_with
      // alone would not.
      EXPECT_TRUE(line.starts_with(c.expected) && line.size() > c.expected.size()) << line;
    }
  }
}

TEST(TwitterClient, FailsWhenNothingAnswersOrTheTimeLimitPasses) {
  LoopbackHttpServer hanging([](const HttpRequest&) {
    return HttpReply{"", HttpReply::Then::hang};
  });
  auto config = configFor(hanging);
  config.timeLimit = std::chrono::milliseconds(200);
  Outcomes outcomes;
  // The client is a temporary, so its handle is dropped at the end of this statement. The request
  // is still carried out and reported.
  TwitterClient::consumerOnly(config)->send(kHome, outcomes.reply("r"));
  ASSERT_TRUE(outcomes.waitFor(1));
  EXPECT_EQ(outcomes.lines().front(), "r failed: Request failed: Timeout was reached");

  config.baseAddress = "http://127.0.0.1:1/1.1";  // nothing listens on port 1
  Outcomes refused;
  TwitterClient::consumerOnly(config)->send(kHome, refused.reply("r"));
  ASSERT_TRUE(refused.waitFor(1));
  EXPECT_EQ(refused.lines().front(), "r failed: Request failed: Couldn't connect to server");

  // The scheme is not http or https. Just the common prefix is compared, so the wording of the
  // cause may vary.
  config.baseAddress = "ftp://127.0.0.1/1.1";
  Outcomes scheme;
  TwitterClient::consumerOnly(config)->send(kHome, scheme.reply("r"));
  ASSERT_TRUE(scheme.waitFor(1));
  EXPECT_TRUE(scheme.lines().front().starts_with("r failed: Request failed: "))
      << scheme.lines().front();

  // An empty nonce stands for a failed random source; the request must then fail before anything
  // is sent.
  config.nonceSource = [] { return std::string(); };
  config.baseAddress = hanging.baseAddress();
  Outcomes noRandom;
  TwitterClient::consumerOnly(config)->send(kHome, noRandom.reply("r"));
  ASSERT_TRUE(noRandom.waitFor(1));
  EXPECT_EQ(noRandom.lines().front(), "r failed: Request failed: no random source for the nonce");
  // The one recorded request is the one that timed out at the start. The base address points at
  // this server again, so an unsigned request would have raised the count to 2.
  EXPECT_EQ(hanging.requests().size(), 1u);
}

TEST(TwitterClient, DroppingTheLastHandleLetsMadeRequestsFinish) {
  LoopbackHttpServer server([](const HttpRequest&) { return jsonReply("[]"); });
  Outcomes outcomes;
  auto client = TwitterClient::consumerOnly(configFor(server));
  client->send(kHome, outcomes.reply("1"));
  client->send(kMentions, outcomes.reply("2"));
  client.reset();  // waits for both
  // Read without waitFor on purpose: both callbacks must have run by the time reset() returns.
  EXPECT_EQ(outcomes.lines(), (std::vector<std::string>{"1 ok: []", "2 ok: []"}));
}

// Regression: the last handle released inside a callback, on the client's own thread, must
// neither join that thread nor drop the requests still queued.
TEST(TwitterClient, LastHandleDroppedInsideACallbackDoesNotDeadlock) {
  LoopbackHttpServer server([](const HttpRequest&) { return jsonReply("[]"); });
  Outcomes outcomes;
  auto client = TwitterClient::consumerOnly(configFor(server));
  // The callback owns a handle too, so after the reset below the client can live on through its
  // queued callbacks alone, and the last handle can go away on the client's thread.
  client->send(kHome, [&outcomes, keep = client](Reply reply) {
    outcomes.add(reply ? "first" : "1 failed: " + reply.error().message());
  });
  client->send(kMentions, [&outcomes, keep = client](Reply reply) {
    outcomes.add(reply ? "second" : "2 failed: " + reply.error().message());
  });
  client.reset();
  // A wait is needed here, unlike in the previous test: while callbacks still hold handles,
  // reset() does not release the last one and so does not wait for them.
  ASSERT_TRUE(outcomes.waitFor(2));
  EXPECT_EQ(outcomes.lines(), (std::vector<std::string>{"first", "second"}));
}

TEST(RequestError, TextIsOneLineWithStatusOrCauseAndTheKindTellsWhich) {
  struct Case {
    const char* label;
    Error error;
    std::string expected;
    Error::Kind kind;
    // 0 where no HTTP status exists, as with transport errors; a reply that is not JSON keeps its
    // 200.
    int httpStatus;
  };
  // Without a message the text ends after the status, with no colon. Each control character
  // becomes one space, so a\r\nb\tc turns into a, two spaces, b, one space, c.
  const Case cases[] = {
      {"status and message", Error::status(401, "Could not authenticate you."),
       "HTTP 401: Could not authenticate you.", Error::Kind::httpStatus, 401},
      {"status alone", Error::status(502, ""), "HTTP 502", Error::Kind::httpStatus, 502},
      {"transport", Error::network("Timeout was reached"), "Request failed: Timeout was reached",
       Error::Kind::network, 0},
      {"control characters", Error::network("a\r\nb\tc"), "Request failed: a  b c",
       Error::Kind::network, 0},
      {"a success that is not JSON", Error::notJson(200, "TAPE_ERROR"),
       "HTTP 200: reply is not JSON: TAPE_ERROR", Error::Kind::badReply, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.error.message(), c.expected);
    EXPECT_EQ(c.error.kind, c.kind);
    EXPECT_EQ(c.error.httpStatus, c.httpStatus);
    EXPECT_TRUE(c.error.requestFailed());
    // Just status 401 counts as refused credentials; in this table 502, 200 and 0 do not.
    EXPECT_EQ(c.error.credentialRefused(), c.httpStatus == 401);
  }
}

}  // namespace
}  // namespace tessary::api
