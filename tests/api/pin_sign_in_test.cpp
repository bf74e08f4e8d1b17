// The PIN sign-in against the loopback emulator, which checks every signature on its own:
// the three steps, the tokens it issues being accepted by the API afterwards, and each way a
// sign-in fails, with messages that never carry a token, a secret or the PIN.
#include "twitter_service/api/pin_sign_in.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>

#include "emulator/emulator.h"
#include "platform/web.h"
#include "twitter_service/api/twitter_client.h"

namespace tessary::api {
namespace {

using emulator::Endpoint;
using emulator::TwitterEmulator;

// A clock the test moves by hand.
struct ManualClock {
  // The value is shared, so copies of this struct and the clocks it has handed out all see the
  // same time. It is atomic because a clock may be read on another thread while the test moves it.
  std::shared_ptr<std::atomic<std::int64_t>> seconds =
      std::make_shared<std::atomic<std::int64_t>>(1'700'000'000);
  // The lambda keeps its own reference to the counter: a later advance() shows up in clocks
  // already given away, and such a clock may outlive this object.
  Clock clock() const {
    return [seconds = seconds] { return TimePoint(std::chrono::seconds(seconds->load())); };
  }
  void advance(std::chrono::seconds by) const { *seconds += by.count(); }
};

// Every test gets its own emulator and clock, so faults, recorded requests and time shifts do not
// carry over from one test to the next.
class PinSignIn : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
  // emulator that did not start.
  void SetUp() override { ASSERT_TRUE(emulator_.start().has_value()); }

  // The key comes from credentials_ but the secret is a parameter, which lets the failure table
  // sign with a wrong one while the other settings stay the same.
  SignInConfig config(std::string consumerSecret = "tessary-demo-consumer-secret") const {
    SignInConfig config;
    config.oauthBaseAddress = emulator_.oauthBaseAddress();
    config.consumerKey = credentials_.consumerKey;
    config.consumerSecret = std::move(consumerSecret);
    config.timeLimit = std::chrono::seconds(10);
    return config;
  }

  // What a person reads off the authorization page, fetched as a browser would.
  std::string pinFromPage(const RequestToken& pending) const {
    WebReader browser;
    auto page = browser.read(authorizeAddress(config(), pending));
    // EXPECT is used because the ASSERT macros need a function returning void; the explicit return
    // below keeps a missing page from being dereferenced.
    EXPECT_TRUE(page.has_value());
    if (!page)
      return {};
    std::smatch match;
    // The group captures the digits between the element's opening tag and the next tag. The match
    // holds iterators into the page text, so page has to stay alive until the string is copied
    // out.
    const std::regex pin(R"(id="oauth_pin">(\d+)<)");
    EXPECT_TRUE(std::regex_search(*page, match, pin)) << *page;
    // After a failed search the match is empty, and the caller gets an empty PIN.
    return match.size() > 1 ? match[1].str() : std::string();
  }

  // Static because it runs while the fixture's members are still being initialised; what it needs
  // comes in through the argument.
  static emulator::EmulatorOptions options(const ManualClock& clock) {
    emulator::EmulatorOptions options;
    options.printRequests = false;
    options.clock = clock.clock();
    // The expiry case below moves the clock by 601 seconds, just past this limit, so the two
    // numbers have to change together.
    options.requestTokenLifetime = std::chrono::seconds(600);
    return options;
  }

  // Not handed to the emulator by options(), so these defaults must agree with the ones it
  // accepts.
  emulator::EmulatorCredentials credentials_;
  ManualClock clock_;
  // Built from clock_, which therefore has to be declared before it: members are initialised in
  // declaration order.
  TwitterEmulator emulator_{options(clock_)};
};

// No message may carry what the sign-in handled.
void expectClean(const std::string& message, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    // Searching for an empty string succeeds at position 0, so an empty secret would fail the
    // check for any message.
    if (!secret.empty()) {
      EXPECT_EQ(message.find(secret), std::string::npos) << "a secret in: " << message;
    }
  }
}

TEST_F(PinSignIn, IssuesANewTokenPerSignInThatTheApiThenAccepts) {
  std::vector<std::string> tokens;
  // Counting starts at 1 because the emulator's labels do: the first sign-in is expected as
  // sign-in-1, the second as sign-in-2.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    auto pending = requestToken(config());
    ASSERT_TRUE(pending.has_value()) << pending.error().message();
    const std::string pin = pinFromPage(*pending);
    auto account = accessToken(config(), *pending, pin);
    ASSERT_TRUE(account.has_value()) << account.error().message();
    EXPECT_EQ(account->userId, emulator_.accountId());
    EXPECT_EQ(account->screenName, emulator_.accountScreenName());
    // The issued token must be a new one, not the emulator's preset token, or the API call below
    // would prove nothing about the sign-in.
    EXPECT_NE(account->token, credentials_.token);
    tokens.push_back(account->token);

    ClientConfig api;
    api.baseAddress = emulator_.baseAddress();
    api.consumerKey = credentials_.consumerKey;
    api.consumerSecret = credentials_.consumerSecret;
    api.timeLimit = std::chrono::seconds(10);
    // These three are declared outside the inner block because the callback, running on the
    // client's thread, refers to them until the client is gone.
    std::mutex mutex;
    std::condition_variable done;
    std::optional<bool> succeeded;
    {
      auto client = TwitterClient::withUserToken(api, {account->token, account->secret});
      client->send({"account/verify_credentials.json", {}}, [&](Reply reply) {
        std::lock_guard lock(mutex);
        succeeded = reply.has_value();
        done.notify_all();
      });
      // Declared after client, so it is released before the client is destroyed. If the wait times
      // out, the client may still have a callback to run, and that callback needs this mutex.
      std::unique_lock lock(mutex);
      ASSERT_TRUE(
          done.wait_for(lock, std::chrono::seconds(10), [&] { return succeeded.has_value(); }));
    }
    EXPECT_TRUE(*succeeded);
    // Requests accumulate over both rounds, so the current one is the last entry.
    const auto recorded = emulator_.requests(Endpoint::verifyCredentials);
    ASSERT_FALSE(recorded.empty());
    EXPECT_TRUE(recorded.back().authenticated);
    EXPECT_EQ(recorded.back().tokenLabel, "sign-in-" + std::to_string(round));
    // The log line names the token by its label and does not print the token itself.
    EXPECT_EQ(
        emulator_.log().back(),
        "GET /1.1/account/verify_credentials.json 200 token=sign-in-" + std::to_string(round));
  }
  EXPECT_NE(tokens[0], tokens[1]);
}

// An empty token in the recorded request shows that the consumer credentials signed it alone, as
// no token exists at this point.
TEST_F(PinSignIn, TheRequestTokenStepIsSignedWithTheConsumerOnlyAndAsksForAPin) {
  auto pending = requestToken(config());
  ASSERT_TRUE(pending.has_value()) << pending.error().message();
  const auto recorded = emulator_.requests(Endpoint::oauthRequestToken);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "POST");
  EXPECT_TRUE(recorded[0].authenticated);
  EXPECT_EQ(recorded[0].token, "");
  EXPECT_EQ(authorizeAddress(config(), *pending),
            emulator_.oauthBaseAddress() + "authorize?oauth_token=" + pending->token);
}

// Each row makes one step fail and states the error's kind, the step it is blamed on and how its
// message begins. The loop runs the sign-in as far as it gets and judges whichever error came out.
TEST_F(PinSignIn, EachFailureIsOneClearLineWithoutSecrets) {
  struct Case {
    const char* label;
    // May be null for cases that need no fault; the loop tests it before calling.
    std::function<void(TwitterEmulator&)> arrange;
    // Used for the request_token step only; the access_token step signs with the default secret.
    std::string consumerSecret;
    std::function<std::string(const std::string& pin)> pinToSend;  // from the real PIN
    bool expireFirst;
    SignInError::Kind kind;
    SignInStep step;
    std::string messageStart;
  };
  const std::string secret = credentials_.consumerSecret;
  auto same = [](const std::string& pin) { return pin; };
  // Avoids a chance hit: if the real PIN is 1111111, it sends 2222222 instead.
  auto wrong = [](const std::string& pin) { return pin == "1111111" ? "2222222" : "1111111"; };
  const Case cases[] = {
      {"wrong PIN", nullptr, secret, wrong, false, SignInError::Kind::refused,
       SignInStep::accessToken, "The service did not accept the PIN (HTTP 401"},
      {"expired PIN", nullptr, secret, same, true, SignInError::Kind::refused,
       SignInStep::accessToken, "The service did not accept the PIN (HTTP 401"},
      {"refused consumer", nullptr, "not-the-secret", same, false, SignInError::Kind::refused,
       SignInStep::requestToken, "The service refused the consumer key and secret (HTTP 401"},
      {"request_token unreadable",
       [](TwitterEmulator& e) {
         e.setFault(Endpoint::oauthRequestToken, {.body = emulator::BodyFault::malformed});
       },
       secret, same, false, SignInError::Kind::unreadableReply, SignInStep::requestToken,
       "The sign-in service's reply to request_token could not be read"},
      {"callback not confirmed",
       [](TwitterEmulator& e) {
         e.setFault(Endpoint::oauthRequestToken, {.body = emulator::BodyFault::wrongKind});
       },
       secret, same, false, SignInError::Kind::callbackNotConfirmed, SignInStep::requestToken,
       "The sign-in service did not confirm the PIN sign-in"},
      {"access_token unreadable",
       [](TwitterEmulator& e) {
         // The fault sits on the second endpoint, so the first step and the authorization page
         // still work and the error must name accessToken.
         e.setFault(Endpoint::oauthAccessToken, {.body = emulator::BodyFault::truncated});
       },
       secret, same, false, SignInError::Kind::unreadableReply, SignInStep::accessToken,
       "The sign-in service's reply to access_token could not be read"},
      {"service over capacity",
       [](TwitterEmulator& e) { e.setFault(Endpoint::oauthRequestToken, {.status = 503}); }, secret,
       same, false, SignInError::Kind::failedStatus, SignInStep::requestToken,
       "The sign-in service failed (request_token: HTTP 503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the fault set by the previous row, which would otherwise hit this one too.
    emulator_.clearFaults();
    if (c.arrange)
      c.arrange(emulator_);
    std::string pin;
    std::vector<std::string> secrets{c.consumerSecret};
    auto pending = requestToken(config(c.consumerSecret));
    std::optional<SignInError> error;
    // When the first step fails there is no token to authorize, so the page and the second step
    // are skipped.
    if (!pending) {
      error = pending.error();
    } else {
      pin = pinFromPage(*pending);
      secrets.insert(secrets.end(), {pending->secret, pin});
      // The clock is not moved back afterwards; later rows obtain their request token at the new
      // time, so its lifetime starts from there.
      if (c.expireFirst)
        clock_.advance(std::chrono::seconds(601));
      auto account = accessToken(config(), *pending, c.pinToSend(pin));
      ASSERT_FALSE(account.has_value());
      error = account.error();
    }
    // The optional is filled on both paths: either requestToken failed, or the fatal check above
    // ended the test unless accessToken failed.
    EXPECT_EQ(error->kind, c.kind);
    EXPECT_EQ(error->step, c.step);
    const std::string message = error->message();
    EXPECT_TRUE(message.starts_with(c.messageStart)) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
    expectClean(message, secrets);
  }
}

TEST_F(PinSignIn, ARequestTokenServesOneAttemptOnly) {
  auto pending = requestToken(config());
  ASSERT_TRUE(pending.has_value());
  const std::string pin = pinFromPage(*pending);
  // A wrong PIN uses up the request token, although the attempt itself is refused.
  auto first = accessToken(config(), *pending, pin == "1111111" ? "2222222" : "1111111");
  ASSERT_FALSE(first.has_value());
  // This time the PIN is the right one, so the refusal can only stem from the spent token.
  auto second = accessToken(config(), *pending, pin);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, SignInError::Kind::refused);
}

// Needs no emulator: the test relies on nothing listening on port 1, and expects a transport
// failure to be told apart from a refusal by the service.
TEST(PinSignInTransport, NoServerIsUnreachable) {
  SignInConfig config;
  config.oauthBaseAddress = "http://127.0.0.1:1/oauth/";
  config.consumerKey = "key";
  config.consumerSecret = "secret";
  auto pending = requestToken(config);
  ASSERT_FALSE(pending.has_value());
  EXPECT_EQ(pending.error().kind, SignInError::Kind::unreachable);
  EXPECT_EQ(pending.error().message(),
            "Could not reach the sign-in service (request_token): Couldn't connect to server.");
}

TEST(SignInReplies, ReadOnlyWhatTheServiceDefines) {
  struct Case {
    const char* label;
    std::string body;
    // Whether token and secret can be read, kept apart from the confirmation flag because the two
    // lead to different errors.
    bool requestTokenReads;
    bool callbackConfirmed;
  };
  const Case requestCases[] = {
      {"complete", "oauth_token=t&oauth_token_secret=s&oauth_callback_confirmed=true", true, true},
      {"any order", "oauth_callback_confirmed=true&oauth_token_secret=s&oauth_token=t", true, true},
      {"not confirmed", "oauth_token=t&oauth_token_secret=s&oauth_callback_confirmed=false", true,
       false},
      {"confirmation missing", "oauth_token=t&oauth_token_secret=s", true, false},
      {"no secret", "oauth_token=t&oauth_callback_confirmed=true", false, false},
      {"token twice", "oauth_token=t&oauth_token=u&oauth_token_secret=s", false, false},
      {"a space in the token", "oauth_token=t+u&oauth_token_secret=s", false, false},
      {"HTML", "<html><body>Over capacity</body></html>", false, false},
      {"empty", "", false, false},
  };
  for (const auto& c : requestCases) {
    SCOPED_TRACE(c.label);
    auto read = readRequestTokenReply(c.body);
    // Success needs both flags. If the token part is unreadable, that decides the kind of error;
    // callbackNotConfirmed is expected only when token and secret were fine. A token given twice
    // counts as unreadable, and t+u is refused because it decodes to a value with a space.
    EXPECT_EQ(read.has_value(), c.requestTokenReads && c.callbackConfirmed);
    if (!read) {
      EXPECT_EQ(read.error().kind, c.requestTokenReads ? SignInError::Kind::callbackNotConfirmed
                                                       : SignInError::Kind::unreadableReply);
    }
  }
  // Values are judged after decoding: %1B%5B31m would be a terminal colour sequence and a%0Ab a
  // name with a line break, so neither may pass as a screen name. The user id must be numeric.
  const std::pair<const char*, bool> accessCases[] = {
      {"oauth_token=1-t&oauth_token_secret=s&user_id=1&screen_name=a_B9", true},
      {"oauth_token=1-t&oauth_token_secret=s&user_id=1", false},
      {"oauth_token=1-t&oauth_token_secret=s&user_id=x1&screen_name=a", false},
      {"oauth_token=1-t&oauth_token_secret=s&user_id=1&screen_name=%1B%5B31m", false},
      {"oauth_token=1-t&oauth_token_secret=s&user_id=1&screen_name=a%0Ab", false},
  };
  for (const auto& [body, reads] : accessCases) {
    SCOPED_TRACE(body);
    EXPECT_EQ(readAccessTokenReply(body).has_value(), reads);
  }
}

TEST(SignInPins, OnlyDigitsAreSent) {
  // The list type is spelled out because a range-based for cannot deduce it from nested braces.
  // The last entry has 33 digits, so digits alone are not enough: the length is bounded too, while
  // a single 0 still passes.
  for (const auto& [pin, plausible] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"1234567", true},
           {"0", true},
           {"", false},
           {"12 34", false},
           {"12a", false},
           {"123456789012345678901234567890123", false}}) {
    SCOPED_TRACE(pin);
    EXPECT_EQ(isPlausiblePin(pin), plausible);
  }
}

}  // namespace
}  // namespace tessary::api
