// The PIN sign-in as a person meets it, end to end against an emulator this test runs:
// `tessaryctl login` prints the authorization address, the test reads the PIN off that page as
// a browser would and types it in, the credential lands in the group suite, and the widget then
// signs its requests with the new token. Every way the sign-in fails leaves the suite
// byte-identical and lets no secret, token or PIN out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <regex>
#include <thread>

#include "emulator/emulator.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"
#include "platform/web.h"
#include "security_support.h"
#include "settings/settings.h"

namespace tessary::security {
namespace {

using testing::finishProgram;
using testing::startProgram;

// The consumer pair goes to both the emulator and the programs under test, so their signatures can
// match. Both secrets contain +, / and =, which percent-encoding changes, so a signing key built
// from the raw text would give a different signature. The token is the emulator's preset one; a
// sign-in has to yield another.
emulator::EmulatorCredentials signInCredentials() {
  return {.consumerKey = "sign-in-consumer-key",
          .consumerSecret = "Cs3cr3t+WalrusConsumer/Key=Qv8",
          .token = "4242424242-WalrusDemoToken7Hq2",
          .tokenSecret = "Ts3cr3t+WalrusDemoSecret/Pm5="};
}

// The credential some earlier sign-in left, which a failed sign-in must not touch.
constexpr std::string_view kEarlierToken = "1111-WalrusEarlierToken";
// Both earlier values are on the list that expectNoSecretsShown searches for, so a failed sign-in
// that prints the old credential fails the test as well as one that prints a new one.
constexpr std::string_view kEarlierSecret = "WalrusEarlierSecret+/=";

// Whether the child has ended, leaving it to be collected later.
bool hasEnded(pid_t pid) {
  // WNOWAIT leaves the child waitable, so finishProgram can still collect its exit status. With
  // WNOHANG, waitid returns 0 for a child that is still running and leaves si_pid at 0, which is
  // why info starts zeroed. An error from waitid, such as no such child, also counts as ended, so
  // the polling loop in login stops.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid != 0;
}

// Each test gets its own emulator and temporary home. SetUp ties the two together through
// widget.toml, login drives the control program through a named pipe, and the checks then read the
// suite file and the emulator's request record.
class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator::EmulatorOptions options;
    options.credentials = credentials_;
    options.printRequests = false;
    // The lambda holds its own copy of the shared pointer, so the offset lives as long as the
    // emulator's clock does. The value is atomic because a test moves it while the emulator is
    // running.
    options.clock = [offset = offset_] {
      return wallClockNow() + std::chrono::seconds(offset->load());
    };
    // The "expired PIN" case depends on this number: it moves the clock by 901 seconds, one past
    // the lifetime.
    options.requestTokenLifetime = std::chrono::seconds(900);
    server_ = std::make_unique<emulator::TwitterEmulator>(options);
    ASSERT_TRUE(server_->start().has_value());
    // Written after start() because the file needs the running emulator's addresses. It holds the
    // consumer key but not the consumer secret, which reaches the programs through environment().
    writeText(home_.configHome() / "tessary" / "widget.toml",
              "consumer_key = '" + credentials_.consumerKey + "'\napi_base_address = '" +
                  server_->baseAddress() + "'\noauth_base_address = '" +
                  server_->oauthBaseAddress() + "'\n");
  }

  // Adds the consumer secret to whatever the caller passes. A test that wants the secret to be
  // unset must call home_.environment() directly, as the last test here does.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> variables = extra;
    variables.push_back("TESSARY_CONSUMER_SECRET=" + credentials_.consumerSecret);
    return home_.environment(variables);
  }

  // The path is spelled out here instead of being asked of the programs, so a program that stored
  // the suite elsewhere would leave storedCredential empty and fail the test.
  fs::path suiteFile() const {
    return home_.dataHome() / "tessary" / "app-groups" / std::string(kWidgetAppGroup) / "Library" /
           "Preferences" / (std::string(kWidgetAppGroup) + ".json");
  }

  // Opens the suite anew on each call, so it sees what a finished program wrote, and read-only, so
  // that looking at the credential cannot write to the file.
  std::optional<DefaultsDictionary> storedCredential() const {
    return UserDefaults(suiteFile(), DefaultsAccess::readOnly).dictionaryForKey("debugUser");
  }

  // Uses the same key and the same four fields as a real sign-in. A failing ASSERT here leaves
  // only this helper, not the test that called it.
  void storeEarlierCredential() const {
    ASSERT_TRUE(UserDefaults(suiteFile())
                    .set("debugUser", DefaultsDictionary{{"token", std::string(kEarlierToken)},
                                                         {"secret", std::string(kEarlierSecret)},
                                                         {"userID", "1111"},
                                                         {"screenName", "earlier"}}));
  }

  struct LoginRun {
    ProgramRun run;
    std::string pin;  // as the page showed it; empty when no page was reached
  };

  // Runs `tessaryctl login ARGUMENTS`; once it shows the authorization address, fetches that
  // page like a browser, runs `beforeTyping`, and types what `typed` makes of the real PIN.
  LoginRun login(const std::string& label, std::vector<std::string> arguments,
                 std::function<std::string(const std::string& pin)> typed,
                 std::function<void()> beforeTyping = nullptr) {
    const fs::path captures = home_.captures(label);
    fs::create_directories(captures);
    const fs::path keyboard = captures / "keyboard";
    // The named pipe serves as the program's keyboard: a read waits until the test has written a
    // line. mkfifo fails if the path exists, so two logins in one test must not share a captures
    // folder.
    EXPECT_EQ(::mkfifo(keyboard.c_str(), 0600), 0);
    // Held open for writing before the program starts, so its end opens without waiting.
    const int keys = ::open(keyboard.c_str(), O_RDWR | O_CLOEXEC);
    // Close-on-exec keeps the child from inheriting this descriptor. With a writing end of its
    // own, the child would never see end of input after the test closes the pipe. EXPECT is used
    // because ASSERT cannot return from a function that has a result.
    EXPECT_GE(keys, 0);
    arguments.insert(arguments.begin(), "login");
    const auto started =
        startProgram(controlProgram(), std::move(arguments), environment(), captures, keyboard);

    LoginRun result;
    std::string address;
    const std::regex shown(R"((http://\S+/oauth/authorize\?oauth_token=\S+))");
    // Polls the captured output up to 2000 times with a 10 ms pause, so for at least 20 seconds if
    // no address appears and the program keeps running. The address then stays empty and nothing
    // is typed.
    for (int wait = 0; wait < 2000 && address.empty(); ++wait) {
      std::smatch match;
      const std::string out = readFixture(started.outFile);
      if (std::regex_search(out, match, shown)) {
        address = match[1].str();
      } else if (hasEnded(started.pid)) {
        break;  // ended before asking for a PIN
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    // Without an address the `typed` and `beforeTyping` callbacks do not run, and result.pin stays
    // empty. Cases that fail before the page is reached can therefore pass any `typed` value.
    if (!address.empty()) {
      WebReader browser;
      auto page = browser.read(address);
      EXPECT_TRUE(page.has_value());
      std::smatch match;
      const std::regex pin(R"(id="oauth_pin">(\d+)<)");
      // If the page cannot be read or shows no PIN, result.pin stays empty and `typed` is handed
      // an empty string.
      if (page && std::regex_search(*page, match, pin))
        result.pin = match[1].str();
      // Runs after the page has given out its PIN and before that PIN is used, so moving the clock
      // here expires a PIN that was valid when it was shown.
      if (beforeTyping)
        beforeTyping();
      const std::string line = typed(result.pin) + "\n";
      EXPECT_EQ(::write(keys, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    ::close(keys);
    // The writing end is closed by now, so a program that reads again gets end of input instead of
    // waiting for the rest of the 60 seconds.
    result.run = finishProgram(started, std::chrono::seconds(60));
    return result;
  }

  // Nothing the sign-in handled shows in the run's output or in any file but the suite.
  void expectNoSecretsShown(const LoginRun& login, const std::vector<std::string>& more = {}) {
    // "WalrusConsumer" is the stretch of the consumer secret between its + and its /.
    // Percent-encoding leaves those letters alone, so the fragment is found even where the whole
    // secret would no longer match.
    Forbidden forbidden{.secrets = {credentials_.consumerSecret, "WalrusConsumer",
                                    std::string(kEarlierToken), std::string(kEarlierSecret)}};
    // Tokens issued during a run are not known beforehand, so the caller reads them from the suite
    // and passes them in.
    forbidden.secrets.insert(forbidden.secrets.end(), more.begin(), more.end());
    EXPECT_EQ(findLeak(login.run.out, forbidden), "") << "standard output";
    EXPECT_EQ(findLeak(login.run.err, forbidden), "") << "standard error";
    // An empty PIN has to be skipped: searching for an empty string succeeds at position 0, so
    // both checks below would fail.
    if (!login.pin.empty()) {
      // The address line is random text and could hold the digits by chance; the rest not.
      const std::string out = std::regex_replace(login.run.out, std::regex(R"(http://\S+)"), "");
      EXPECT_EQ(out.find(login.pin), std::string::npos) << "the PIN on standard output";
      EXPECT_EQ(login.run.err.find(login.pin), std::string::npos) << "the PIN on standard error";
    }
    // The suite is where the credential belongs, so it is left out of the search along with
    // widget.toml; everything else under the temporary home is searched.
    std::set<fs::path> skipped{suiteFile(), home_.configHome() / "tessary" / "widget.toml"};
    EXPECT_EQ(describe(findLeaksUnder(home_.path(), forbidden, skipped)), "");
  }

  // Seconds added to the emulator's clock only. The programs under test are separate processes and
  // do not see it.
  std::shared_ptr<std::atomic<std::int64_t>> offset_ =
      std::make_shared<std::atomic<std::int64_t>>(0);
  const emulator::EmulatorCredentials credentials_ = signInCredentials();
  TempHome home_;
  std::unique_ptr<emulator::TwitterEmulator> server_;
};

// Types the PIN exactly as the page gave it. It also stands in for a null `typed` in the table of
// failures.
auto asShown = [](const std::string& pin) { return pin; };

// The steps share one home and build on each other: login fills the suite, the widget signs with
// it and fills the feed cache, status reports both, and logout removes the credential. Moving a
// step changes what the later ones find.
TEST_F(SignIn, LoginStoresANewTokenThatTheWidgetThenSignsWith) {
  const LoginRun signedIn = login("login", {}, asShown);
  ASSERT_EQ(signedIn.run.status, 0) << signedIn.run.err;
  // The newline is part of the search, so a line that merely begins with the right screen name
  // does not pass.
  EXPECT_NE(signedIn.run.out.find("Signed in as @" + server_->accountScreenName() + "\n"),
            std::string::npos)
      << signedIn.run.out;
  const auto credential = storedCredential();
  ASSERT_TRUE(credential.has_value());
  const std::string token = *credential->at("token").asString();
  const std::string secret = *credential->at("secret").asString();
  // The preset token would also be a plausible value, so this shows that the stored one was issued
  // by the sign-in.
  EXPECT_NE(token, credentials_.token);
  EXPECT_EQ(*credential->at("userID").asString(), server_->accountId());
  EXPECT_EQ(*credential->at("screenName").asString(), server_->accountScreenName());
  // Read and write for the owner and nothing for anyone else, since this file holds the token and
  // its secret.
  EXPECT_EQ(permissionsOf(suiteFile()), 0600);
  expectNoSecretsShown(signedIn, {token, secret});

  const fs::path out = home_.path() / "out";
  // The widget is given no token here. The key and addresses come from widget.toml and the
  // consumer secret from the environment, so the token can only come from the suite that login
  // wrote.
  const ProgramRun widget = runProgram(widgetProgram(), {"--once", "--out", out.string()},
                                       environment(), home_.captures("widget"));
  ASSERT_EQ(widget.status, 0) << widget.err;
  const auto timeline = server_->requests(emulator::Endpoint::homeTimeline);
  // Without this the loop below would pass on an empty list, having checked nothing.
  ASSERT_FALSE(timeline.empty());
  for (const auto& request : timeline) {
    EXPECT_EQ(request.token, token);
    // The emulator refers to the token by this label, which is also what its log line shows in
    // place of the token.
    EXPECT_EQ(request.tokenLabel, "sign-in-1");
    EXPECT_EQ(request.status, 200);
  }
  const auto log = server_->log();
  EXPECT_NE(std::ranges::find(log, "GET /1.1/statuses/home_timeline.json 200 token=sign-in-1"),
            log.end());
  EXPECT_EQ(findLeak(widget.out + widget.err, {.secrets = {token, secret}}), "");

  const ProgramRun status =
      runProgram(controlProgram(), {"status"}, environment(), home_.captures("status"));
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("Signed in as @" + server_->accountScreenName() + " (user ID " +
                            server_->accountId() + ")"),
            std::string::npos)
      << status.out;
  // The feed line depends on the widget run above, which left a cached feed recent enough to be
  // called fresh.
  EXPECT_TRUE(std::regex_search(
      status.out, std::regex(R"(\n  tessary://feed: \d+ tweets, \d+ s old, fresh\n)")))
      << status.out;
  // Status may say that the secret is set and name the variable it came from, but the leak search
  // below requires that the value itself is absent.
  EXPECT_NE(status.out.find("consumer_secret: set"), std::string::npos);
  EXPECT_NE(status.out.find("Variables read: TESSARY_CONSUMER_SECRET"), std::string::npos);
  EXPECT_EQ(
      findLeak(status.out + status.err, {.secrets = {token, secret, credentials_.consumerSecret}}),
      "");

  const ProgramRun logout =
      runProgram(controlProgram(), {"logout"}, environment(), home_.captures("logout"));
  EXPECT_EQ(logout.status, 0);
  const ProgramRun after = runProgram(controlProgram(), {"status"}, environment(),
                                      home_.captures("status after logout"));
  // The exit status also tells the two states apart: status ended with 0 while signed in and ends
  // with 1 after logout.
  EXPECT_EQ(after.status, 1);
  EXPECT_NE(after.out.find("Not signed in: `tessaryctl login` signs in."), std::string::npos);
}

// All cases run against one emulator and one home. The suite is read once, before the first case,
// and each case has to leave those same bytes behind.
TEST_F(SignIn, AFailedSignInLeavesTheEarlierCredentialAndShowsNoSecret) {
  storeEarlierCredential();
  // Raw bytes are compared, not parsed values, so even rewriting the same credential in another
  // layout counts as a change.
  const std::string before = readFixture(suiteFile());
  // Typing a fixed number could hit the real PIN by chance. If the page shows 1111111 this types
  // 2222222, and for any other PIN it types 1111111, so the result never matches.
  auto wrongPin = [](const std::string& pin) { return pin == "1111111" ? "2222222" : "1111111"; };
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::function<void(emulator::TwitterEmulator&)> arrange;
    std::function<std::string(const std::string&)> typed;  // null: the PIN is not asked for
    bool expire;
    std::string expected;  // the first line of standard error
  };
  // The cases cover the stages of a sign-in: arguments refused at the start, a failing
  // request_token, input that is no PIN, a PIN the service rejects, and an unreadable access_token
  // reply. Where `typed` returns "1", the expected message belongs to a request_token failure,
  // which comes before any PIN is asked for.
  const Case cases[] = {
      {"wrong PIN",
       {},
       nullptr,
       wrongPin,
       false,
       "The service did not accept the PIN (HTTP 401 Unauthorized): it is wrong or has "
       "expired. Run tessaryctl login again for a new one."},
      {"expired PIN",
       {},
       nullptr,
       asShown,
       true,
       "The service did not accept the PIN (HTTP 401 Unauthorized): it is wrong or has "
       "expired. Run tessaryctl login again for a new one."},
      {"not a PIN",
       {},
       nullptr,
       [](const std::string&) { return "my password"; },
       false,
       "That is not a PIN: the PIN is the number the page shows. Nothing was stored."},
      {"no PIN",
       {},
       nullptr,
       [](const std::string&) { return ""; },
       false,
       "No PIN was entered; nothing was stored."},
      {"refused consumer key",
       {"--set", "consumer_key=someone-else"},
       nullptr,
       [](const std::string&) { return "1"; },
       false,
       "The service refused the consumer key and secret (HTTP 401 Unauthorized). Check "
       "consumer_key and consumer_secret in " +
           (home_.configHome() / "tessary" / "widget.toml").string() +
           " and TESSARY_CONSUMER_SECRET, --set consumer_key."},
      {"no network",
       {"--set", "oauth_base_address=http://127.0.0.1:1/oauth/"},
       nullptr,
       [](const std::string&) { return "1"; },
       false,
       "Could not reach the sign-in service (request_token): Couldn't connect to server. Check "
       "the network and oauth_base_address (http://127.0.0.1:1/oauth/)."},
      {"request_token reply unreadable",
       {},
       [](emulator::TwitterEmulator& e) {
         e.setFault(emulator::Endpoint::oauthRequestToken,
                    {.body = emulator::BodyFault::malformed});
       },
       [](const std::string&) { return "1"; },
       false,
       "The sign-in service's reply to request_token could not be read (expected oauth_token "
       "and oauth_token_secret)."},
      {"callback not confirmed",
       {},
       [](emulator::TwitterEmulator& e) {
         // Unlike the malformed reply above, this one can be read but does not confirm the
         // callback, so it gets a different message.
         e.setFault(emulator::Endpoint::oauthRequestToken,
                    {.body = emulator::BodyFault::wrongKind});
       },
       [](const std::string&) { return "1"; },
       false,
       "The sign-in service did not confirm the PIN sign-in (oauth_callback_confirmed is not "
       "true)."},
      {"access_token reply unreadable",
       {},
       [](emulator::TwitterEmulator& e) {
         // The PIN is right here and only the last reply is cut short. This is the point where a
         // partly read credential could replace the earlier one, so the comparison with `before`
         // matters most.
         e.setFault(emulator::Endpoint::oauthAccessToken, {.body = emulator::BodyFault::truncated});
       },
       asShown,
       false,
       "The sign-in service's reply to access_token could not be read (expected oauth_token, "
       "oauth_token_secret, user_id and screen_name)."},
      {"a consumer secret on the command line",
       {"--set", "consumer_secret=typed-where-all-can-read-it"},
       nullptr,
       nullptr,
       false,
       "command-line value consumer_secret: a secret is not taken from the command line, where "
       "other users can read it: use consumer_secret_file or TESSARY_CONSUMER_SECRET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fault set by one case would otherwise still be active in the next.
    server_->clearFaults();
    if (c.arrange)
      c.arrange(*server_);
    // Calling an empty std::function throws, hence the fallback for a null `typed`. The offset is
    // added to and never reset, but later cases request their tokens at the moved time, so those
    // start with a full lifetime.
    const LoginRun run = login(c.label, c.arguments, c.typed ? c.typed : asShown,
                               [&] { *offset_ += c.expire ? 901 : 0; });
    EXPECT_EQ(run.run.status, 1) << run.run.err;
    EXPECT_EQ(run.run.err.substr(0, run.run.err.find('\n')), c.expected);
    // Exactly one newline means that the message compared above is the whole of standard error and
    // ends its line.
    EXPECT_EQ(std::ranges::count(run.run.err, '\n'), 1) << run.run.err;
    EXPECT_EQ(readFixture(suiteFile()), before) << "the stored suite changed";
    EXPECT_EQ(run.run.out.find("Signed in"), std::string::npos);
    expectNoSecretsShown(run);
  }
}

TEST_F(SignIn, TheWidgetSaysWhatIsMissingOnStandardError) {
  // This removes the consumer key and both addresses, and the run below uses home_.environment()
  // without the consumer secret. The API address therefore has to come back through --set.
  fs::remove(home_.configHome() / "tessary" / "widget.toml");
  const fs::path out = home_.path() / "out";
  const ProgramRun run = runProgram(widgetProgram(),
                                    {"--once", "--out", out.string(), "--host-time-limit", "2",
                                     "--set", "api_base_address=" + server_->baseAddress()},
                                    home_.environment(), home_.captures("nothing set up"));
  EXPECT_EQ(run.status, 1);
  const std::string file = (home_.configHome() / "tessary" / "widget.toml").string();
  const std::string consumerLine =
      "consumer_key and consumer_secret are not set: put consumer_key = \"...\" and "
      "consumer_secret = \"...\" in " +
      file + " (or set TESSARY_CONSUMER_KEY and TESSARY_CONSUMER_SECRET).\n";
  const std::string signInLine = "Nobody is signed in: `tessaryctl login` signs in.\n";
  EXPECT_NE(run.err.find(consumerLine), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(signInLine), std::string::npos) << run.err;
  // Setup advice belongs on standard error; standard output must not mention the consumer
  // settings.
  EXPECT_EQ(run.out.find("consumer_"), std::string::npos) << run.out;
  // The widget's own line for a missing credential is its failure line, on standard output;
  // nobody's timeline is asked for while nobody is signed in.
  EXPECT_TRUE(run.out.starts_with("Nobody is signed in: run `tessaryctl login`\n")) << run.out;
  // The widget was given the running emulator's address, so an empty record means that it chose
  // not to ask, not that it could not connect.
  EXPECT_TRUE(server_->requests(emulator::Endpoint::homeTimeline).empty());

  // The key now comes from --set and the secret from environment(). Only the consumer message may
  // disappear; the sign-in message has to stay, which shows that the two are decided separately.
  const ProgramRun set = runProgram(widgetProgram(),
                                    {"--once", "--out", out.string(), "--host-time-limit", "2",
                                     "--set", "api_base_address=" + server_->baseAddress(), "--set",
                                     "consumer_key=" + credentials_.consumerKey},
                                    environment(), home_.captures("consumer set"));
  EXPECT_EQ(set.err.find("consumer_"), std::string::npos) << set.err;
  EXPECT_NE(set.err.find(signInLine), std::string::npos) << set.err;
}

}  // namespace
}  // namespace tessary::security
