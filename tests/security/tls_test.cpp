// The widget program against an HTTPS server whose certificate nobody vouches for: the feed
// fails with the transport's reason, the server never sees a request, and no setting or
// environment variable talks the widget into trusting it.
#include <gtest/gtest.h>

#include "emulator/emulator.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"
#include "security_support.h"
#include "settings/settings.h"
#include "tests/support/untrusted_tls_server.h"
#include "tests/support/widget_once.h"

namespace tessary::security {
namespace {

// Points the widget at a TLS server with an untrusted certificate, with everything else in place
// for a fetch, so that the certificate is what stops it.
class UntrustedApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no server listening, served() would be 0 as well, and that check would prove nothing.
    ASSERT_TRUE(server_.running());

    // A signed-in account, so that the widget really asks for the feed.
    const AppGroupContainers containers({groups(), {std::string(kWidgetAppGroup)}});
    // Stored below groups(), the same folder that arguments() passes as the app group root;
    // otherwise the widget would find no account and never try to connect.
    auto suite = UserDefaults::suite(kWidgetAppGroup, DefaultsAccess::readWrite, containers);
    ASSERT_TRUE(suite.has_value());
    const emulator::EmulatorCredentials credentials;
    ASSERT_TRUE(suite->set("debugUser", DefaultsDictionary{{"token", credentials.token},
                                                           {"secret", credentials.tokenSecret},
                                                           {"userID", "1"},
                                                           {"screenName", "someone"}}));
  }

  fs::path groups() const { return home_.path() / "groups"; }
  std::string baseAddress() const { return server_.baseAddress() + "/"; }

  // The feed and the placeholder picture both point at the untrusted server, so a picture request
  // that got through would be counted too. The short limits keep a stuck run from holding up the
  // test.
  std::vector<std::string> arguments() const {
    testing::OnceRun once;
    once.home = home_.path();
    once.apiBaseAddress = baseAddress() + "1.1/";
    once.placeholderPicture = baseAddress() + "none.png";
    once.hostTimeLimit = "2";
    once.appGroupRoot = groups();
    once.settings = {"request_time_limit=5", "picture_time_limit=5"};
    return testing::onceArguments(once);
  }

  TempHome home_;
  testing::UntrustedTlsServer server_;
};

// This is libcurl's own text for a failed peer verification. It tells a certificate refusal from
// other failures such as a timeout, and has to follow libcurl if the wording changes there.
constexpr std::string_view kRefusal = "SSL peer certificate or SSH remote key was not OK";

TEST_F(UntrustedApi, TheWidgetFailsTheFetchAndSendsNothing) {
  const ProgramRun run =
      runProgram(widgetProgram(), arguments(), home_.environment(), home_.captures("run"));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find(kRefusal), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Saved cached"), std::string::npos) << run.out;
  // Verification fails during the handshake, before any HTTP request is written, so neither the
  // path nor the signed header leaves the widget.
  EXPECT_EQ(server_.served(), 0);
  EXPECT_FALSE(fs::exists(groups() / std::string(kWidgetAppGroup) / "feed-cache.json"));
}

// Switches other programs know for turning verification off, and names a widget setting for
// it could plausibly have: none may change the outcome.
TEST_F(UntrustedApi, NoSwitchTurnsVerificationOff) {
  // Status 1 means that the widget ran and its fetch failed; status 2 means that the arguments
  // themselves were refused.
  struct Attempt {
    const char* label;
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    int status;
  };
  const Attempt attempts[] = {
      {"environment switches of other programs",
       {"CURL_INSECURE=1", "CURLOPT_SSL_VERIFYPEER=0", "GIT_SSL_NO_VERIFY=1",
        "NODE_TLS_REJECT_UNAUTHORIZED=0", "PYTHONHTTPSVERIFY=0", "SSL_NO_VERIFY=1"},
       {},
       1},
      {"widget-looking environment switches",
       {"TESSARY_INSECURE=1", "TESSARY_VERIFY_PEER=0", "TESSARY_TLS_VERIFY=false",
        "TESSARY_SSL_VERIFY=0", "TESSARY_ALLOW_INSECURE=1"},
       {},
       1},
      {"a CA bundle that does not hold the certificate",
       {"CURL_CA_BUNDLE=/dev/null", "SSL_CERT_DIR=/nonexistent"},
       {},
       1},
      {"an insecure setting is refused", {}, {"--set", "insecure=true"}, 2},
      {"a verification setting is refused", {}, {"--set", "verify_certificates=false"}, 2},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.label);
    // The local variable hides the fixture's method of the same name, so the call needs `this->`.
    std::vector<std::string> arguments = this->arguments();
    arguments.insert(arguments.end(), attempt.arguments.begin(), attempt.arguments.end());
    const ProgramRun run = runProgram(
        widgetProgram(), arguments, home_.environment(attempt.environment), home_.captures("run"));
    EXPECT_EQ(run.status, attempt.status) << run.err;
    // A run that ends with 2 stops at its arguments and never reaches the handshake, so it has no
    // refusal text to look for.
    if (attempt.status == 1) {
      EXPECT_NE(run.out.find(kRefusal), std::string::npos) << run.out;
    }
    // One server is used for all attempts, so this has to hold after each of them, including those
    // refused at the arguments.
    EXPECT_EQ(server_.served(), 0);
  }
}

}  // namespace
}  // namespace tessary::security
