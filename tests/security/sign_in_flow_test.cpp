// The sign-in the desktop dialog and the live page's form walk a person through, without a
// display: the account actions against the same emulator `tessaryctl login` is tested with.
// The address begin() gives is read as a browser would, the PIN taken off the page; each way
// the sign-in fails says so in one line and leaves the suite and the cache exactly as they were.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "platform/defaults.h"
#include "platform/web.h"
#include "security_support.h"
#include "settings/settings.h"
#include "twitter_service/cache/store_url.h"
#include "widget/account_sign_in.h"
#include "widgetkit/sign_in_desk.h"

namespace tessary::security {
namespace {

// The secrets deliberately contain '+', '/' and '=', which percentEncoded() rewrites.
// "Cs3cr3t+Otter" becomes "Cs3cr3t%2BOtter" once encoded and "Cs3cr3t%252BOtter" twice, so
// findLeak() has three different forms to look for.
emulator::EmulatorCredentials flowCredentials() {
  return {.consumerKey = "flow-consumer-key",
          .consumerSecret = "Cs3cr3t+OtterConsumer/Key=Zr4",
          .token = "4242424242-OtterDemoToken8Kd1",
          .tokenSecret = "Ts3cr3t+OtterDemoSecret/Wb2="};
}

// Gives each test a running emulator, settings that point to it, and a home of its own. Members
// are destroyed in reverse order, so the emulator goes before the home folder.
class SignInFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator::EmulatorOptions options;
    options.credentials = credentials_;
    options.printRequests = false;
    // The clock copies the shared pointer, so the offset lives as long as the emulator holds the
    // clock. Adding to it moves the emulator's time forward without any sleeping.
    options.clock = [offset = offset_] {
      return wallClockNow() + std::chrono::seconds(offset->load());
    };
    server_ = std::make_unique<emulator::TwitterEmulator>(options);
    // A fatal failure in SetUp() keeps the test body from running, so no test meets a server that
    // did not start. The addresses below are read after the start.
    ASSERT_TRUE(server_->start().has_value());
    settings_.consumerKey = credentials_.consumerKey;
    settings_.consumerSecret = credentials_.consumerSecret;
    settings_.apiBaseAddress = server_->baseAddress();
    settings_.oauthBaseAddress = server_->oauthBaseAddress();
    // Both the suite file and the cache file lie below this root, so the account actions work
    // inside the temporary home.
    settings_.appGroupRoot = home_.path() / "groups";
    settings_.requestTimeLimit = std::chrono::seconds(10);
  }

  // This has to be the path the account actions use themselves. The first test shows that it is:
  // the account stored here comes back from them as "@earlier".
  fs::path suiteFile() const {
    return settings_.appGroupRoot / std::string(kWidgetAppGroup) / "Library" / "Preferences" /
           (std::string(kWidgetAppGroup) + ".json");
  }
  fs::path cacheFile() const {
    return settings_.appGroupRoot / std::string(kWidgetAppGroup) / std::string(kCacheFileName);
  }

  // An earlier account and its cached tweets, which a failed sign-in must not touch.
  void storeEarlierAccount() const {
    ASSERT_TRUE(UserDefaults(suiteFile())
                    .set("debugUser", DefaultsDictionary{{"token", "1111-OtterEarlierToken"},
                                                         {"secret", "OtterEarlierSecret"},
                                                         {"userID", "1111"},
                                                         {"screenName", "earlier"}}));
    // A valid but empty cache. The failure tests compare it byte for byte, so even a rewrite that
    // changed just the spacing would show.
    writeText(cacheFile(), "{\"dict\":[]}");
  }

  // The PIN the authorization page shows, read as a browser would.
  static std::string pinShownAt(const std::string& address) {
    // Returns an empty string when the page cannot be read or holds no PIN. The check is EXPECT
    // because a fatal assertion cannot be used in a function that returns a value.
    WebReader browser;
    auto page = browser.read(address);
    EXPECT_TRUE(page.has_value());
    std::smatch match;
    const std::regex pin(R"(id="oauth_pin">(\d+)<)");
    // The test of `page` comes first so that a failed read is not dereferenced. The match points
    // into the page's text, so `page` must outlive it; the return below copies the digits out.
    if (!page || !std::regex_search(*page, match, pin))
      return {};
    return match[1].str();
  }

  // Seconds added to the emulator's clock. It is atomic so that the test can change it while
  // another thread reads the time.
  std::shared_ptr<std::atomic<std::int64_t>> offset_ =
      std::make_shared<std::atomic<std::int64_t>>(0);
  const emulator::EmulatorCredentials credentials_ = flowCredentials();
  TempHome home_;
  std::unique_ptr<emulator::TwitterEmulator> server_;
  Settings settings_;
};

// Starts with another account signed in, so that success has to replace a stored credential and
// drop its cache, not merely fill an empty suite.
TEST_F(SignInFlow, SignsInStoresAsLoginDoesAndSignsOut) {
  storeEarlierAccount();
  auto account = makeAccountActions(settings_);
  EXPECT_TRUE(account->signedIn());
  EXPECT_EQ(account->accountName(), "@earlier");

  auto attempt = account->startSignIn();
  auto address = attempt->begin();
  ASSERT_TRUE(address.has_value()) << address.error();
  EXPECT_TRUE(address->starts_with(server_->oauthBaseAddress() + "authorize?oauth_token="));
  const std::string pin = pinShownAt(*address);
  ASSERT_FALSE(pin.empty());
  auto done = attempt->finish(pin);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(*done, "Signed in as @" + server_->accountScreenName() + ".");

  // The same keys `tessaryctl login` writes, the issuer beside them, the old cache gone.
  const UserDefaults suite(suiteFile(), DefaultsAccess::readOnly);
  // Read back from the file through a separate read-only object, so the checks below concern what
  // was stored, not what the account actions remember.
  const auto credential = suite.dictionaryForKey("debugUser");
  ASSERT_TRUE(credential.has_value());
  EXPECT_NE(*credential->at("token").asString(), "1111-OtterEarlierToken");
  EXPECT_EQ(*credential->at("userID").asString(), server_->accountId());
  EXPECT_EQ(*credential->at("screenName").asString(), server_->accountScreenName());
  const auto issuer = suite.dictionaryForKey("debugUserIssuer");
  ASSERT_TRUE(issuer.has_value());
  // The file holds the token and its secret, so its owner alone may read or write it.
  EXPECT_EQ(permissionsOf(suiteFile()), 0600);
  EXPECT_FALSE(fs::exists(cacheFile()));
  EXPECT_EQ(account->accountName(), "@" + server_->accountScreenName());
  // The message may name the account but must hold neither the new token, its secret nor the PIN.
  // `headers` keeps its default of true, so header text is searched for as well.
  EXPECT_EQ(findLeak(*done, {.secrets = {*credential->at("token").asString(),
                                         *credential->at("secret").asString(), pin}}),
            "");

  // A request token is good for one sign-in.
  auto again = attempt->finish(pin);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "The sign-in has not started: start it again. Nothing was stored.");

  // The sign-in removed the cache, so it is written again; otherwise the later check that signing
  // out removes it would hold trivially.
  writeText(cacheFile(), "{\"dict\":[]}");
  auto out = account->signOut();
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, "Signed out.");
  EXPECT_FALSE(account->signedIn());
  EXPECT_EQ(account->accountName(), "");
  EXPECT_FALSE(fs::exists(cacheFile()));
  EXPECT_FALSE(UserDefaults(suiteFile(), DefaultsAccess::readOnly).dictionaryForKey("debugUser"));
  // Signing out twice is a success with a different message. value_or("") turns an error into text
  // that fails the comparison.
  EXPECT_EQ(account->signOut().value_or(""), "No account was signed in.");
}

// Runs each failure against the same earlier account. The stored files are compared after every
// case, so a case that changed them is named by its trace.
TEST_F(SignInFlow, EveryFailureIsOneLineAndStoresNothing) {
  storeEarlierAccount();
  const std::string suiteBefore = readFixture(suiteFile());
  struct Case {
    const char* label;
    std::function<void(emulator::TwitterEmulator&, Settings&)> arrange;
    // What the person types, from the PIN the page shows; null: begin() already fails.
    std::function<std::string(const std::string&)> typed;
    // Run between begin() and finish(): the person waits, or gives up.
    std::function<void(widgetkit::SignInAttempt&)> between;
    std::string expected;
  };
  // Picks a PIN sure to differ from the one shown: normally 1111111, but 2222222 if the page
  // happens to show 1111111.
  auto wrong = [](const std::string& pin) { return pin == "1111111" ? "2222222" : "1111111"; };
  auto asShown = [](const std::string& pin) { return pin; };
  // A case with no `typed` fails in begin(); the others get an address and fail in finish(). The
  // expired PIN is typed correctly, but 901 seconds late by the emulator's clock, and gives the
  // same line as a wrong one.
  const Case cases[] = {
      {"wrong PIN", nullptr, wrong, nullptr,
       "The service did not accept the PIN (HTTP 401 Unauthorized): it is wrong or has expired. "
       "Sign in again for a new one."},
      {"expired PIN", nullptr, asShown, [this](widgetkit::SignInAttempt&) { *offset_ += 901; },
       "The service did not accept the PIN (HTTP 401 Unauthorized): it is wrong or has expired. "
       "Sign in again for a new one."},
      {"not a PIN", nullptr, [](const std::string&) { return "my password"; }, nullptr,
       "That is not a PIN: the PIN is the number the page shows. Nothing was stored."},
      {"no PIN", nullptr, [](const std::string&) { return ""; }, nullptr,
       "No PIN was entered. Nothing was stored."},
      {"cancelled", nullptr, asShown, [](widgetkit::SignInAttempt& a) { a.cancel(); },
       "Sign-in cancelled. Nothing was stored."},
      {"service down",
       [](emulator::TwitterEmulator&, Settings& s) {
         // The case relies on nothing listening on this loopback port, so that the connection
         // itself fails and no HTTP status is involved.
         s.oauthBaseAddress = "http://127.0.0.1:1/oauth/";
       },
       nullptr, nullptr,
       "The sign-in service could not be reached (Couldn't connect to server): check the "
       "network and try again. Nothing was stored."},
      {"service failing",
       [](emulator::TwitterEmulator& e, Settings&) {
         e.setFault(emulator::Endpoint::oauthRequestToken, {.status = 503});
       },
       nullptr, nullptr,
       "The sign-in service is not working (HTTP 503 Service Unavailable): try again later. "
       "Nothing was stored."},
      {"service failing at the PIN",
       [](emulator::TwitterEmulator& e, Settings&) {
         // Just the second exchange is broken, so begin() still succeeds and the page still shows
         // a PIN.
         e.setFault(emulator::Endpoint::oauthAccessToken, {.status = 500});
       },
       asShown, nullptr,
       "The sign-in service is not working (HTTP 500 Internal Server Error): try again later. "
       "Nothing was stored."},
      {"refused consumer key",
       [](emulator::TwitterEmulator&, Settings& s) { s.consumerKey = "someone-else"; }, nullptr,
       nullptr,
       "The service refused the consumer key and secret (HTTP 401 Unauthorized): check "
       "consumer_key and consumer_secret in the settings."},
      {"no consumer secret", [](emulator::TwitterEmulator&, Settings& s) { s.consumerSecret = ""; },
       nullptr, nullptr,
       "consumer_secret is not set: put consumer_secret = \"...\" in "
       "$XDG_CONFIG_HOME/tessary/widget.toml (or set TESSARY_CONSUMER_SECRET)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one emulator. A fault or clock offset left over from the previous case would
    // make this one fail for the wrong reason.
    server_->clearFaults();
    *offset_ = 0;
    // A copy, so that a consumer key or address changed by one case does not reach the next.
    Settings settings = settings_;
    if (c.arrange)
      c.arrange(*server_, settings);
    // The test lets go of the account actions at the end of this statement, so the attempt must
    // stay usable without the caller holding them.
    auto attempt = makeAccountActions(settings)->startSignIn();
    auto address = attempt->begin();
    std::string line;
    if (!c.typed) {
      ASSERT_FALSE(address.has_value());
      line = address.error();
    } else {
      ASSERT_TRUE(address.has_value()) << address.error();
      const std::string pin = pinShownAt(*address);
      // Runs after the PIN was read, so waiting or cancelling happens while the person already has
      // a PIN in hand.
      if (c.between)
        c.between(*attempt);
      auto done = attempt->finish(c.typed(pin));
      ASSERT_FALSE(done.has_value()) << *done;
      line = done.error();
      // Searching for an empty string succeeds at position 0, so without this guard a page with no
      // PIN would be reported as a leaked one.
      if (!pin.empty()) {
        EXPECT_EQ(line.find(pin), std::string::npos) << "the PIN in the line";
      }
    }
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(readFixture(suiteFile()), suiteBefore) << "the stored suite changed";
    EXPECT_EQ(readFixture(cacheFile()), "{\"dict\":[]}") << "the cache changed";
    // "OtterEarlier" is the part that the earlier token and the earlier secret share, so one entry
    // catches either.
    EXPECT_EQ(findLeak(line, {.secrets = {credentials_.consumerSecret, "OtterEarlier"}}), "");
  }
}

// The account actions, keeping sight of every attempt they hand out: an attempt still alive
// after its surface went is one a worker thread still holds.
class WatchedAccount final : public widgetkit::AccountActions {
 public:
  explicit WatchedAccount(std::shared_ptr<widgetkit::AccountActions> inner)
      : inner_(std::move(inner)) {}
  bool signedIn() const override { return inner_->signedIn(); }
  std::string accountName() const override { return inner_->accountName(); }
  std::shared_ptr<widgetkit::SignInAttempt> startSignIn() override {
    auto attempt = inner_->startSignIn();
    handedOut.push_back(attempt);  // the test's own thread starts every sign-in
    return attempt;
  }
  std::expected<std::string, std::string> signOut() override { return inner_->signOut(); }

  // Weak pointers, because a strong one would itself keep the attempt alive and hide whether a
  // worker still does.
  std::vector<std::weak_ptr<widgetkit::SignInAttempt>> handedOut;

 private:
  std::shared_ptr<widgetkit::AccountActions> inner_;
};

// Destroys the desk while its request hangs, once in each of the two exchanges. The destruction
// itself must cancel the request and let go of the attempt.
TEST_F(SignInFlow, ASurfaceThatGoesDuringASignInEndsItsRequestAndStoresNothing) {
  storeEarlierAccount();
  const std::string suiteBefore = readFixture(suiteFile());
  struct Case {
    const char* label;
    emulator::Endpoint stalled;
  };
  const Case cases[] = {
      {"asking for the sign-in page", emulator::Endpoint::oauthRequestToken},
      {"checking the PIN", emulator::Endpoint::oauthAccessToken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A service of its own for each case: a held request stays held until the service stops.
    emulator::EmulatorOptions options;
    options.credentials = credentials_;
    options.printRequests = false;
    emulator::TwitterEmulator service(options);
    ASSERT_TRUE(service.start().has_value());
    service.setFault(c.stalled, {.hang = true});
    Settings settings = settings_;
    settings.oauthBaseAddress = service.oauthBaseAddress();
    // Only the cancel can end the request in time.
    settings.requestTimeLimit = std::chrono::hours(1);
    auto account = std::make_shared<WatchedAccount>(makeAccountActions(settings));
    auto desk = std::make_unique<widgetkit::SignInDesk>(account);

    desk->start();
    if (c.stalled == emulator::Endpoint::oauthAccessToken) {
      // The page is produced in the background, so it is polled: 1000 tries 10 ms apart, about ten
      // seconds at most. The assertion after the loop tells a timeout from a form that arrived.
      for (int i = 0; i < 1000 && desk->page().find(R"(name="pin")") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_NE(desk->page().find(R"(name="pin")"), std::string::npos) << desk->page();
      // The digits do not matter, since the request that carries them is held and gets no verdict.
      desk->submitPin("1234567");
    }
    // Waits until the service really holds the request. Destroying the desk earlier could pass
    // without any request having been in flight.
    ASSERT_TRUE(service.waitForHeldRequests(1, std::chrono::seconds(10)));
    ASSERT_TRUE(desk->busy());

    desk.reset();  // as the host does when it quits
    // With no attempt recorded, the loop below would check nothing and pass. It looks immediately
    // after the reset, with no grace period, so the worker must have finished by then.
    ASSERT_FALSE(account->handedOut.empty());
    for (const auto& attempt : account->handedOut)
      EXPECT_TRUE(attempt.expired()) << "a worker still runs for the desk that went";
    EXPECT_EQ(readFixture(suiteFile()), suiteBefore) << "the stored suite changed";
    EXPECT_EQ(readFixture(cacheFile()), "{\"dict\":[]}") << "the cache changed";
  }
}

// Calls begin() on a second thread and cancel() on this one, so cancel() has to interrupt a
// request that another thread is blocked in.
TEST_F(SignInFlow, ACancelEndsARequestTheServiceNeverAnswers) {
  server_->setFault(emulator::Endpoint::oauthRequestToken, {.hang = true});
  Settings settings = settings_;
  settings.requestTimeLimit = std::chrono::hours(1);
  auto attempt = makeAccountActions(settings)->startSignIn();
  std::expected<std::string, std::string> address;
  std::thread asking([&] { address = attempt->begin(); });
  // The result is kept and asserted after the join. A fatal assertion here would leave the
  // function with the thread still joinable, which ends the whole program.
  const bool held = server_->waitForHeldRequests(1, std::chrono::seconds(10));
  attempt->cancel();
  // The other thread writes `address`, so it may be read only after the join.
  asking.join();
  ASSERT_TRUE(held);
  ASSERT_FALSE(address.has_value());
  EXPECT_EQ(address.error(), "Sign-in cancelled. Nothing was stored.");
}

}  // namespace
}  // namespace tessary::security
