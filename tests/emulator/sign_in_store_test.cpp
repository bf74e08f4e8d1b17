// The sign-ins an emulator issued, kept across its restarts in a private file: what the file
// accepts, what it refuses, its modes, and a token that still signs after a restart.
#include "emulator/sign_in_store.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "tests/support/scratch_folder.h"
#include "twitter_service/api/oauth.h"
#include "twitter_service/api/pin_sign_in.h"

namespace tessary::emulator {
namespace {

namespace fs = std::filesystem;
using testing::readFixture;
using testing::ScratchFolder;
using testing::writeFixture;

// The permission bits alone, without the file type. A failed stat is reported but does not stop
// the test, and the zeroed status then yields 0.
mode_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(SignInStore, ReadsWhatItWroteAndRefusesWhatItDidNot) {
  struct Case {
    const char* label;
    std::string text;
    mode_t mode;
    std::size_t signIns;  // when it reads
    std::string error;    // part of the line when it does not
  };
  const Case cases[] = {
      {"its own heading and two sign-ins",
       "# tessaryctl emulator: the sign-ins it issued\nsign-in-1 12-abc s1\nsign-in-7 12-def s2\n",
       0600, 2, ""},
      {"blank lines and comments", "\n# a note\n\nsign-in-2 t s\n", 0600, 1, ""},
      {"no final newline", "sign-in-2 t s", 0600, 1, ""},
      {"empty", "", 0600, 0, ""},
      {"a fourth word", "sign-in-1 t s extra\n", 0600, 0, ":1: not a sign-in"},
      {"a missing secret", "sign-in-1 t\n", 0600, 0, ":1: not a sign-in"},
      {"a label of another kind", "# h\nrequest-1 t s\n", 0600, 0, ":2: not a sign-in"},
      {"a label without its number", "sign-in- t s\n", 0600, 0, ":1: not a sign-in"},
      {"a token with a character no token has", "sign-in-1 t=x s\n", 0600, 0, ":1: not a sign-in"},
      {"readable by others", "sign-in-1 t s\n", 0644, 0, "other users can read it"},
      {"writable by the group", "sign-in-1 t s\n", 0620, 0, ""},
  };
  ScratchFolder folder;
  const fs::path file = folder / "sign-ins";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    writeFixture(file, test.text);
    fs::permissions(file, static_cast<fs::perms>(test.mode));
    auto loaded = loadSignIns(file);
    // The mode is part of this because the group-writable case has no error text to show that it
    // must fail.
    const bool shouldRead = test.mode == 0600 && test.error.empty();
    ASSERT_EQ(loaded.has_value(), shouldRead) << (loaded ? "" : loaded.error());
    if (shouldRead) {
      EXPECT_EQ(loaded->size(), test.signIns);
    } else {
      // An empty test.error is found in any text, so for such a case only the refusal itself is
      // checked.
      EXPECT_NE(loaded.error().find(test.error), std::string::npos) << loaded.error();
      // The line is named, never repeated: it may hold a secret.
      EXPECT_EQ(loaded.error().find(" t s"), std::string::npos) << loaded.error();
    }
  }
}

TEST(SignInStore, AMissingFileIsNoSignInAndSavingMakesItPrivate) {
  ScratchFolder folder;
  const fs::path file = folder / "state" / "emulator" / "sign-ins";
  auto none = loadSignIns(file);
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_TRUE(none->empty());

  const std::vector<IssuedSignIn> signIns = {{"12-abc", "s1", "sign-in-1"},
                                             {"12-def", "s2", "sign-in-2"}};
  ::mode_t previous = ::umask(0);
  // With the umask at 0 nothing else trims the modes, so 0600 and 0700 below must come from
  // saveSignIns() itself. The umask belongs to the whole process and is put back before any check
  // can end the test.
  auto saved = saveSignIns(file, signIns);
  ::umask(previous);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  auto loaded = loadSignIns(file);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[1].token, "12-def");
  EXPECT_EQ((*loaded)[1].secret, "s2");
  EXPECT_EQ((*loaded)[1].label, "sign-in-2");
}

TEST(SignInStore, KeepsOnlyTheLatest) {
  ScratchFolder folder;
  std::vector<IssuedSignIn> signIns;
  // Three more than the limit, so saving drops sign-in-1 to sign-in-3 and sign-in-4 becomes the
  // first.
  for (std::size_t i = 1; i <= kSignInsKept + 3; ++i)
    signIns.push_back({"t" + std::to_string(i), "s", "sign-in-" + std::to_string(i)});
  ASSERT_TRUE(saveSignIns(folder / "sign-ins", signIns).has_value());
  auto loaded = loadSignIns(folder / "sign-ins");
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), kSignInsKept);
  EXPECT_EQ(loaded->front().label, "sign-in-4");
  EXPECT_EQ(loaded->back().label, "sign-in-" + std::to_string(kSignInsKept + 3));
}

// Zero stands for a label without a valid number. Digits must run to the end, so sign-in-4x gives
// 0 and not 4.
TEST(SignInStore, LabelNumbers) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"sign-in-1", 1}, {"sign-in-42", 42}, {"sign-in-", 0},  {"sign-in-4x", 0},
      {"request-3", 0}, {"demo", 0},        {"sign-in--1", 0}};
  for (const auto& [label, number] : cases)
    EXPECT_EQ(signInNumber(label), number) << label;
}

// A restarted emulator on the same file accepts the token its earlier run issued, and numbers
// the next sign-in after it.
class SignInsAcrossRestarts : public ::testing::Test {
 protected:
  // Servers made from these options share file_, which is how one run hands its sign-ins to the
  // next.
  EmulatorOptions options() const {
    EmulatorOptions options;
    options.printRequests = false;
    options.signInsFile = file_;
    return options;
  }

  static api::SignInConfig config(const TwitterEmulator& server) {
    api::SignInConfig config;
    config.oauthBaseAddress = server.oauthBaseAddress();
    config.consumerKey = EmulatorCredentials{}.consumerKey;
    config.consumerSecret = EmulatorCredentials{}.consumerSecret;
    return config;
  }

  // Walks the whole PIN sign-in: a request token, the authorize page a browser would open, then
  // the PIN from that page exchanged for an access token. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value; a failed request or exchange gives an empty
  // token instead.
  static api::AccessToken signIn(const TwitterEmulator& server) {
    auto pending = api::requestToken(config(server));
    EXPECT_TRUE(pending.has_value());
    if (!pending)
      return {};
    httplib::Client browser("127.0.0.1", server.port());
    auto page = browser.Get("/oauth/authorize?oauth_token=" + pending->token);
    EXPECT_TRUE(page);
    std::smatch pin;
    // A named string, because pin holds iterators into it and is read after the search.
    const std::string body = page ? page->body : "";
    EXPECT_TRUE(std::regex_search(body, pin, std::regex(R"(id="oauth_pin">(\d+)<)")));
    auto account = api::accessToken(config(server), *pending, pin.size() > 1 ? pin[1].str() : "");
    EXPECT_TRUE(account.has_value());
    return account ? *account : api::AccessToken{};
  }

  // The status of the account request signed with `account`, and the label the log gives it.
  static std::pair<int, std::string> verify(TwitterEmulator& server,
                                            const api::AccessToken& account) {
    // The signature covers the URL, so this must be the same address that the client asks for
    // below.
    const std::string url = server.baseAddress() + "account/verify_credentials.json";
    const api::oauth::Credentials credentials{EmulatorCredentials{}.consumerKey,
                                              EmulatorCredentials{}.consumerSecret, account.token,
                                              account.secret};
    auto header = api::oauth::authorizationHeader("GET", url, {}, credentials, "nonce",
                                                  std::to_string(std::time(nullptr)));
    EXPECT_TRUE(header.has_value());
    httplib::Client client("127.0.0.1", server.port());
    auto reply = client.Get("/1.1/account/verify_credentials.json",
                            {{"Authorization", header ? *header : ""}});
    // The label is the last word of the newest log line. Without a space rfind gives npos, and
    // npos + 1 is 0, so the whole line is returned.
    const std::string line = server.log().empty() ? "" : server.log().back();
    return {reply ? reply->status : 0, line.substr(line.rfind(' ') + 1)};
  }

  // Declared before file_, whose initializer uses it: members are initialized in this order.
  ScratchFolder folder_;
  fs::path file_ = folder_ / "emulator" / "sign-ins";
};

TEST_F(SignInsAcrossRestarts, ATokenIssuedBeforeARestartStillSigns) {
  api::AccessToken first;
  {
    // The inner scope ends the first server before the next one starts, so only the file can carry
    // the sign-in over.
    TwitterEmulator server(options());
    ASSERT_TRUE(server.start().has_value());
    EXPECT_EQ(server.signInsKept(), 0u);
    first = signIn(server);
    EXPECT_EQ(verify(server, first), std::make_pair(200, std::string("token=sign-in-1")));
  }
  EXPECT_EQ(modeOf(file_), 0600u);
  // The secret is stored as it is, which is why the file's mode matters.
  EXPECT_EQ(readFixture(file_).find(first.secret) != std::string::npos, true);

  TwitterEmulator restarted(options());
  ASSERT_TRUE(restarted.start().has_value());
  EXPECT_EQ(restarted.signInsKept(), 1u);
  EXPECT_EQ(verify(restarted, first), std::make_pair(200, std::string("token=sign-in-1")));
  // The new label follows the number read from the file; starting over at 1 would give two tokens
  // the same label.
  const api::AccessToken second = signIn(restarted);
  EXPECT_EQ(verify(restarted, second), std::make_pair(200, std::string("token=sign-in-2")));

  // Without the file, the same token is a stranger.
  EmulatorOptions forgetful = options();
  // An empty path turns the file off, leaving this server with nothing about the earlier sign-ins.
  forgetful.signInsFile.clear();
  restarted.stop();
  TwitterEmulator fresh(forgetful);
  ASSERT_TRUE(fresh.start().has_value());
  EXPECT_EQ(verify(fresh, first).first, 401);
}

TEST_F(SignInsAcrossRestarts, AFileThatDoesNotReadStopsTheStartNamingIt) {
  fs::create_directories(file_.parent_path());
  writeFixture(file_, "sign-in-1 t=x s\n");
  // Mode 0600, so that the start fails on the line with t=x and not on the permissions.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  TwitterEmulator server(options());
  auto started = server.start();
  ASSERT_FALSE(started.has_value());
  EXPECT_NE(started.error().find(file_.string() + ":1"), std::string::npos) << started.error();
  EXPECT_NE(started.error().find("remove the file"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace tessary::emulator
