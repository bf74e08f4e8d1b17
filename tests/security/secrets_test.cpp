// Known, distinctive secrets go into the widget program and every tessaryctl command through
// each settings source; afterwards neither their output nor any file under the temporary home
// may hold a secret or Authorization header text. The user token may live in exactly one
// place: the group suite the companion writes, which must be private to the user.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "emulator/emulator.h"
#include "emulator/sample_data.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"
#include "security_support.h"
#include "settings/settings.h"
#include "tests/support/emulator_service.h"

namespace tessary::security {
namespace {

// Punctuation makes the encoded forms differ from the plain ones; the inner words catch a
// secret that is printed only in part.
emulator::EmulatorCredentials knownCredentials() {
  // The + / and = in the secrets become %2B, %2F and %3D when percent-encoded. The consumer key is
  // in neither list of forbidden text below, so a program may print it.
  return {.consumerKey = "security-consumer-key",
          .consumerSecret = "Cs3cr3t+ZebraConsumer/Key=Qv8",
          .token = "4242424242-ZebraUserToken7Hq2",
          .tokenSecret = "Ts3cr3t+ZebraTokenSecret/Pm5="};
}

// Never anywhere: the two secrets and header text.
Forbidden secretsOf(const emulator::EmulatorCredentials& credentials) {
  // Each secret is listed whole and by its inner word. The words hold letters alone, so
  // percent-encoding leaves them unchanged and they are still found in an encoded copy.
  return {.secrets = {credentials.consumerSecret, credentials.tokenSecret, "ZebraConsumer",
                      "ZebraTokenSecret"}};
}

// Anywhere but the group suite: the token (and the token secret, which the suite also holds).
Forbidden tokenOf(const emulator::EmulatorCredentials& credentials) {
  // Header text is switched off here because secretsOf already looks for it, and so that a search
  // for the token reports nothing but the token.
  return {.secrets = {credentials.token, "ZebraUserToken"}, .headers = false};
}

// The layout is <root>/<group>/Library/Preferences/<group>.json. It is spelt out here on its own,
// and signIn compares it with the path the library really uses.
fs::path groupSuiteFile(const fs::path& groupRoot) {
  return groupRoot / std::string(kWidgetAppGroup) / "Library" / "Preferences" /
         (std::string(kWidgetAppGroup) + ".json");
}

// Signs the account in through the group suite under `root`, as the companion does.
void signIn(const fs::path& root, const emulator::TwitterEmulator& server,
            const emulator::EmulatorCredentials& credentials) {
  const AppGroupContainers containers({root, {std::string(kWidgetAppGroup)}});
  auto suite = UserDefaults::suite(kWidgetAppGroup, DefaultsAccess::readWrite, containers);
  // A failed ASSERT returns from this helper alone; the calling test is marked as failed but goes
  // on.
  ASSERT_TRUE(suite.has_value());
  ASSERT_TRUE(
      suite->set(TwitterService::credentialKey, testing::debugUserEntry(server, credentials)));
  // Without this, a changed layout would make expectNothingLeaked look at a path that does not
  // exist and pass over the suite's own checks.
  ASSERT_EQ(suite->file(), groupSuiteFile(root));
}

// Replaces just the credentials in the shared test options. These are what the server accepts,
// which need not be what the widget signs with: the refused-signature test gives the two sides
// different secrets.
emulator::EmulatorOptions quietEmulator(const emulator::EmulatorCredentials& credentials) {
  emulator::EmulatorOptions options = testing::quietEmulatorOptions();
  options.credentials = credentials;
  return options;
}

// Checks one run's output and every file under the home: no secret anywhere, the token only
// in the group suite, and that suite readable by its owner alone.
void expectNothingLeaked(const TempHome& home, const ProgramRun& run,
                         const emulator::EmulatorCredentials& credentials,
                         const std::set<fs::path>& inputs, const fs::path& groupRoot) {
  // Two lists, because the rules differ: the secrets and header text are searched for apart from
  // the token, and a failure then tells which rule was broken.
  const Forbidden secrets = secretsOf(credentials);
  const Forbidden token = tokenOf(credentials);
  EXPECT_EQ(findLeak(run.out, secrets), "") << "standard output";
  EXPECT_EQ(findLeak(run.err, secrets), "") << "standard error";
  EXPECT_EQ(findLeak(run.out, token), "") << "standard output";
  EXPECT_EQ(findLeak(run.err, token), "") << "standard error";

  // The suite also holds the token secret; only the consumer secret is looked for there.
  const fs::path suite = groupSuiteFile(groupRoot);
  // The input files hold secrets because the test put them there, and the suite holds the token by
  // design. Both are left out of the search of the folder, and the suite gets its own check below.
  std::set<fs::path> skipped = inputs;
  skipped.insert(suite);
  // Comparing the description with an empty string, and not merely a flag, puts the leaks that
  // were found into the failure message.
  EXPECT_EQ(describe(findLeaksUnder(home.path(), secrets, skipped)), "");
  EXPECT_EQ(describe(findLeaksUnder(home.path(), token, skipped)), "");
  // The suite may be absent, as after a logout, and then there is nothing to check in it.
  if (fs::exists(suite)) {
    EXPECT_EQ(
        findLeak(readFixture(suite), {.secrets = {credentials.consumerSecret, "ZebraConsumer"}}),
        "")
        << suite;
    // An exact match: a group-readable 0640 fails, and so would a mode that shuts out the owner.
    EXPECT_EQ(permissionsOf(suite), 0600) << suite;
  }
}

// One way of handing the same settings to the widget. The step appends to the lists it is given
// and must not replace them, as the arguments already hold the --once options when it is called.
struct WidgetRunCase {
  const char* label;
  // Adds the settings (arguments and environment) and records the input files it wrote.
  std::function<void(const TempHome&, const std::vector<std::pair<std::string, std::string>>&,
                     std::vector<std::string>& arguments, std::vector<std::string>& environment,
                     std::set<fs::path>& inputs)>
      giveSettings;
};

// Single quotes make TOML literal strings, in which nothing is escaped, so the punctuation in the
// secrets passes through unchanged. A value with a single quote in it would not fit this form.
std::string tomlFile(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::string text = "# widget settings\n";
  for (const auto& [name, value] : settings)
    text += name + " = '" + value + "'\n";
  return text;
}

// For example, consumer_secret becomes TESSARY_CONSUMER_SECRET. The cast to unsigned char is
// needed because toupper is undefined for negative char values.
std::string environmentName(const std::string& setting) {
  std::string name = "TESSARY_";
  for (char c : setting)
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The same settings travel by five routes. In none of them is the consumer secret itself an
// argument, since the programs refuse it there and the run would end before it used the secret.
const WidgetRunCase kWidgetRunCases[] = {
    {"command-line values, the secret from the environment",
     [](const TempHome&, const auto& settings, auto& arguments, auto& environment, auto&) {
       // The secret goes into the environment and all other settings become --set pairs, so one
       // run mixes two sources.
       for (const auto& [name, value] : settings) {
         if (name == "consumer_secret")
           environment.push_back(environmentName(name) + "=" + value);
         else
           arguments.insert(arguments.end(), {"--set", name + "=" + value});
       }
     }},
    {"settings file in the config home",
     [](const TempHome& home, const auto& settings, auto&, auto&, auto& inputs) {
       // No argument names this file: the widget has to find it in the config home by itself.
       const fs::path file = home.configHome() / "tessary" / "widget.toml";
       writeText(file, tomlFile(settings));
       // It holds the secret: the user's alone, or it is refused.
       fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
       // Recorded so that the later search skips it: it holds the secret because the test wrote
       // it.
       inputs.insert(file);
     }},
    {"settings file named by --config",
     [](const TempHome& home, const auto& settings, auto& arguments, auto&, auto& inputs) {
       // Outside the config home, so the widget can learn of it through --config alone.
       const fs::path file = home.path() / "inputs" / "chosen.toml";
       writeText(file, tomlFile(settings));
       fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
       inputs.insert(file);
       arguments.insert(arguments.end(), {"--config", file.string()});
     }},
    {"environment",
     [](const TempHome&, const auto& settings, auto&, auto& environment, auto&) {
       for (const auto& [name, value] : settings)
         environment.push_back(environmentName(name) + "=" + value);
     }},
    {"consumer secret from a file",
     [](const TempHome& home, const auto& settings, auto& arguments, auto&, auto& inputs) {
       const fs::path file = home.path() / "inputs" / "consumer-secret";
       for (const auto& [name, value] : settings) {
         if (name == "consumer_secret") {
           // The newline must not become part of the secret: the widget would sign with a
           // different key, and the server would not accept its requests.
           writeText(file, value + "\n");
           fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
           // The argument carries the path of the file, never its content.
           arguments.insert(arguments.end(), {"--set", "consumer_secret_file=" + file.string()});
         } else {
           arguments.insert(arguments.end(), {"--set", name + "=" + value});
         }
       }
       inputs.insert(file);
     }},
};

// Points the widget's addresses at the local emulator and its folders into the temporary home. The
// group root must be the same "groups" folder that signIn wrote to, or the widget would find no
// account. The two time limits of 10 stay below the host's 20 in onceArguments.
std::vector<std::pair<std::string, std::string>> widgetSettings(
    const TempHome& home, const emulator::TwitterEmulator& server,
    const emulator::EmulatorCredentials& credentials) {
  return {{"consumer_key", credentials.consumerKey},
          {"consumer_secret", credentials.consumerSecret},
          {"api_base_address", server.baseAddress()},
          {"placeholder_picture_address", server.pictureBaseAddress() + "none.png"},
          {"app_group_root", (home.path() / "groups").string()},
          {"standard_defaults_file", (home.dataHome() / "standard.json").string()},
          {"request_time_limit", "10"},
          {"picture_time_limit", "10"}};
}

// The host's time limit must stay the last element: the refused-signature test shortens it by
// writing to arguments.back().
std::vector<std::string> onceArguments(const TempHome& home) {
  return {"--once", "--out", (home.path() / "out").string(), "--scale", "1", "--host-time-limit",
          "20"};
}

// For each settings source, a full run against the emulator has to succeed with the secret before
// the search for leaks counts.
TEST(WidgetSecrets, NoSettingsSourceLetsASecretOut) {
  const auto credentials = knownCredentials();
  for (const WidgetRunCase& testCase : kWidgetRunCases) {
    SCOPED_TRACE(testCase.label);
    TempHome home;
    // A new server for each case, so the requests read back below come from this run and not from
    // an earlier source.
    emulator::TwitterEmulator server(quietEmulator(credentials));
    ASSERT_TRUE(server.start());
    signIn(home.path() / "groups", server, credentials);

    std::vector<std::string> arguments = onceArguments(home);
    std::vector<std::string> environment;
    std::set<fs::path> inputs;
    testCase.giveSettings(home, widgetSettings(home, server, credentials), arguments, environment,
                          inputs);
    const ProgramRun run =
        runProgram(widgetProgram(), arguments, home.environment(environment), home.captures("run"));

    // A run that stopped early would prove nothing: the secrets must have been used.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Saved cached"), std::string::npos) << run.out;
    const auto signedRequests = server.requests(emulator::Endpoint::homeTimeline);
    // Checked first, because the loop after it would pass without a single request.
    ASSERT_FALSE(signedRequests.empty());
    // The server accepted the signature and saw the right token, which proves that this source
    // delivered the consumer secret intact.
    for (const auto& request : signedRequests)
      EXPECT_TRUE(request.authenticated && request.token == credentials.token);
    expectNothingLeaked(home, run, credentials, inputs, home.path() / "groups");
  }
}

// Covers the failure path, where an error message could easily carry along the request that was
// refused, with its header.
TEST(WidgetSecrets, ARefusedSignatureIsReportedWithoutTheSecrets) {
  const auto credentials = knownCredentials();
  TempHome home;
  // The server knows another consumer secret, so every signature fails with 401.
  auto serverCredentials = credentials;
  // Changed in a copy, so the widget goes on signing with the known secret and that one is still
  // what the search looks for.
  serverCredentials.consumerSecret = "another-consumer-secret";
  emulator::TwitterEmulator server(quietEmulator(serverCredentials));
  ASSERT_TRUE(server.start());
  signIn(home.path() / "groups", server, credentials);

  std::vector<std::string> arguments = onceArguments(home);
  arguments.back() = "2";  // the host's time limit: no answer comes
  std::vector<std::string> environment;
  // The same split as in the first settings case: as an argument the secret would be refused, and
  // no request would be sent.
  for (const auto& [name, value] : widgetSettings(home, server, credentials)) {
    if (name == "consumer_secret")
      environment.push_back(environmentName(name) + "=" + value);
    else
      arguments.insert(arguments.end(), {"--set", name + "=" + value});
  }
  const ProgramRun run =
      runProgram(widgetProgram(), arguments, home.environment(environment), home.captures("run"));
  // Not a check for 0, since no timeline arrives here; what matters is that the run came to an end
  // and its output is complete.
  ASSERT_NE(run.status, -1) << "the widget did not finish";
  // Shows that the server's refusal was reached and reported; a run that failed earlier would have
  // nothing to leak.
  EXPECT_NE(run.out.find("401"), std::string::npos) << "the failure is printed: " << run.out;
  expectNothingLeaked(home, run, credentials, {}, home.path() / "groups");
}

// The demo is given neither server nor settings, so it is checked against its own credentials and
// its own state folder.
TEST(WidgetSecrets, TheDemoKeepsItsOwnSecretsToItself) {
  TempHome home;
  const fs::path state = home.path() / "state";
  const ProgramRun run = runProgram(widgetProgram(),
                                    {"--demo", "--state", state.string(), "--out",
                                     (home.path() / "out").string(), "--scale", "1"},
                                    home.environment(), home.captures("run"));
  ASSERT_EQ(run.status, 0) << run.err;
  // Default-constructed credentials stand for those of the demo, so the demo has to keep using
  // these defaults for the searches to mean anything.
  const emulator::EmulatorCredentials demo;
  const Forbidden secrets{.secrets = {demo.consumerSecret, demo.tokenSecret}};
  const Forbidden token{.secrets = {demo.token}, .headers = false};
  EXPECT_EQ(findLeak(run.out + run.err, secrets), "");
  EXPECT_EQ(findLeak(run.out + run.err, token), "");
  const fs::path suite = groupSuiteFile(state / "app-groups");
  // Required here, whereas expectNothingLeaked lets a suite be absent: the demo must have signed
  // in for the checks below to have a subject.
  ASSERT_TRUE(fs::exists(suite));
  EXPECT_EQ(permissionsOf(suite), 0600);
  EXPECT_EQ(describe(findLeaksUnder(home.path(), secrets, {suite})), "");
  EXPECT_EQ(describe(findLeaksUnder(home.path(), token, {suite})), "");
  // The demo's token and token secret belong in the suite, but the consumer secret does not.
  EXPECT_EQ(findLeak(readFixture(suite), {.secrets = {demo.consumerSecret}}), "");
}

// A settings mistake next to a secret: the run stops with a usage status and the message
// names the source at fault, never the secret's value.
struct SettingsMistake {
  // The three sources are filled in separately, so a case can put the secret in one of them and
  // the mistake in another.
  const char* label;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string settingsFile;  // written to the config home when not empty
};

TEST(WidgetSecrets, SettingsMistakesDoNotEchoTheSecret) {
  const auto credentials = knownCredentials();
  const std::string secret = credentials.consumerSecret;
  // Some values and keys are misspelt on purpose, such as "consumer_secrte". The secret stands
  // before, beside or inside the mistake, because a message that quotes the faulty item or its
  // neighbour would print it. "ZebraConsumerQv8Wk2" is not the full secret and is caught by the
  // inner word "ZebraConsumer".
  const SettingsMistake mistakes[] = {
      {"bad time limit after the secret",
       {"--set", "consumer_secret=" + secret, "--set", "request_time_limit=soon"},
       {},
       ""},
      {"bad address after the secret",
       {"--set", "consumer_secret=" + secret, "--set", "api_base_address=ftp://127.0.0.1/"},
       {},
       ""},
      {"secret given as a value of an unknown setting",
       {"--set", "consumer_secrte=" + secret},
       {},
       ""},
      {"secret and secret file in the environment",
       {},
       {"TESSARY_CONSUMER_SECRET=" + secret, "TESSARY_CONSUMER_SECRET_FILE=/nonexistent"},
       ""},
      {"secret in the environment, bad size beside it",
       {},
       {"TESSARY_CONSUMER_SECRET=" + secret, "TESSARY_MEDIUM_SIZE=" + secret},
       ""},
      {"secret in the file, bad value on the next line",
       {},
       {},
       "consumer_secret = '" + secret + "'\npicture_time_limit = 'later'\n"},
      {"secret in the file without quotes", {}, {}, "consumer_secret = " + secret + "\n"},
      {"secret in the file with an open quote", {}, {}, "consumer_secret = \"" + secret + "\n"},
      {"secret in the file given twice",
       {},
       {},
       "consumer_secret = '" + secret + "'\nconsumer_secret = '" + secret + "'\n"},
      {"secret alone on a line of the file", {}, {}, "ZebraConsumerQv8Wk2\n"},
      // A --set item without its name: the item is not repeated.
      {"the secret alone as a --set item", {"--set", secret}, {}, ""},
      {"the secret after a --set item", {"--set", "api_base_address=x", "--set", secret}, {}, ""},
  };
  for (const SettingsMistake& mistake : mistakes) {
    SCOPED_TRACE(mistake.label);
    TempHome home;
    if (!mistake.settingsFile.empty())
      writeText(home.configHome() / "tessary" / "widget.toml", mistake.settingsFile);
    // The short host time limit bounds a run in which the mistake goes unnoticed, so that the test
    // fails soon instead of waiting.
    std::vector<std::string> arguments = {"--once", "--out", (home.path() / "out").string(),
                                          "--host-time-limit", "2"};
    arguments.insert(arguments.end(), mistake.arguments.begin(), mistake.arguments.end());
    const ProgramRun run = runProgram(widgetProgram(), arguments,
                                      home.environment(mistake.environment), home.captures("run"));
    // Greater than 0 and not merely different from it, as -1 is what a run that did not finish
    // gives.
    EXPECT_GT(run.status, 0) << run.err;
    EXPECT_FALSE(run.err.empty()) << "the mistake is reported";
    // Both streams are searched as one text, which is also shown if the check fails.
    EXPECT_EQ(findLeak(run.out + run.err, secretsOf(credentials)), "") << run.err;
  }
}

// The command-line parser used to list every argument it did not expect, so a secret that
// lost its flag (or followed a mistyped one) was printed back.
TEST(WidgetSecrets, UnexpectedArgumentsAreNotEchoed) {
  const std::string secret = knownCredentials().consumerSecret;
  // In each case the bare secret, or the secret joined to an unknown flag, reaches the parser as
  // an argument it has no place for.
  const std::pair<const char*, std::vector<std::string>> mistakes[] = {
      {"--set without an equals sign", {"--set", "consumer_secret", secret}},
      {"a stray argument", {secret}},
      {"an unknown flag's value", {"--consumer-secret", secret}},
      {"an unknown flag joined with =", {"--consumer-secret=" + secret}},
  };
  for (const auto& [label, mistake] : mistakes) {
    SCOPED_TRACE(label);
    TempHome home;
    std::vector<std::string> arguments = {"--once", "--out", (home.path() / "out").string()};
    arguments.insert(arguments.end(), mistake.begin(), mistake.end());
    const ProgramRun run =
        runProgram(widgetProgram(), arguments, home.environment(), home.captures("run"));
    EXPECT_GT(run.status, 0) << run.err;
    // The program's own prefix shows that it reported the mistake itself, rather than failing in
    // some other way.
    EXPECT_TRUE(run.err.starts_with("tessary-widget: ")) << run.err;
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(findLeak(run.out + run.err, secretsOf(knownCredentials())), "") << run.err;
  }
}

// The tessaryctl commands, run with the secrets in their environment (and on their command
// line where a command takes them), over a cache the widget wrote.
class ControlSecrets : public ::testing::Test {
 protected:
  // The order matters: the server must be up and the account signed in before the widget runs, and
  // the widget must finish before there is a cache for the commands to read. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    server_ = std::make_unique<emulator::TwitterEmulator>(quietEmulator(credentials_));
    ASSERT_TRUE(server_->start());
    signIn(groups(), *server_, credentials_);
    std::vector<std::string> arguments = onceArguments(home_);
    // The consumer secret comes from environment(), never from the command line.
    for (const auto& [name, value] : widgetSettings(home_, *server_, credentials_)) {
      if (name != "consumer_secret")
        arguments.insert(arguments.end(), {"--set", name + "=" + value});
    }
    const ProgramRun run =
        runProgram(widgetProgram(), arguments, environment(), home_.captures("widget"));
    ASSERT_EQ(run.status, 0) << run.err;
    // The cache commands need this file; without it they would fail for a reason that has nothing
    // to do with secrets.
    ASSERT_TRUE(fs::exists(cacheFile()));
    // A timeline as the service would send it, used as input by the decode and render commands.
    writeText(inputs() / "home.json", emulator::SampleData().homeTimelineJSON());
  }

  // Must be the same folder as app_group_root in widgetSettings: the widget writes its cache
  // there, and the commands read it through TESSARY_APP_GROUP_ROOT.
  fs::path groups() const { return home_.path() / "groups"; }
  fs::path inputs() const { return home_.path() / "inputs"; }
  fs::path cacheFile() const { return groups() / std::string(kWidgetAppGroup) / "feed-cache.json"; }

  // Both secrets are present in each run, even for commands that have no use for them, so a
  // command that printed its environment would be caught.
  std::vector<std::string> environment() const {
    return home_.environment({"TESSARY_CONSUMER_SECRET=" + credentials_.consumerSecret,
                              "TESSARY_TOKEN_SECRET=" + credentials_.tokenSecret,
                              "TESSARY_APP_GROUP_ROOT=" + groups().string()});
  }

  // The label names the captured output, and the environment is the same for all commands, so a
  // case is described by its arguments alone.
  ProgramRun control(const std::string& label, std::vector<std::string> arguments) {
    return runProgram(controlProgram(), std::move(arguments), environment(), home_.captures(label));
  }

  // Lists the folder at the time of the call, so files that a test adds after SetUp are included.
  // Call it after the last input has been written.
  std::set<fs::path> inputFiles() const {
    std::set<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(inputs()))
      files.insert(entry.path());
    return files;
  }

  const emulator::EmulatorCredentials credentials_ = knownCredentials();
  TempHome home_;
  std::unique_ptr<emulator::TwitterEmulator> server_;
};

// Runs the commands over one shared state, checks the output of each as it ends, and searches the
// home folder once after the last.
TEST_F(ControlSecrets, NoCommandLetsASecretOut) {
  // The four keys are those that login stores, and the values match the account of the running
  // emulator. The first line checks in passing that a comment is accepted.
  writeText(inputs() / "token.txt", "# the account\ntoken=" + credentials_.token +
                                        "\nsecret=" + credentials_.tokenSecret +
                                        "\nuserID=" + server_->accountId() +
                                        "\nscreenName=" + server_->accountScreenName() + "\n");
  struct Command {
    const char* label;
    std::vector<std::string> arguments;
    int status;
  };
  // Login refuses a token file that others can read, so without this the last command would fail
  // before it reached the values.
  fs::permissions(inputs() / "token.txt", fs::perms::owner_read | fs::perms::owner_write);
  const fs::path consumerSecretFile = inputs() / "consumer-secret";
  const fs::path tokenSecretFile = inputs() / "token-secret";
  writeText(consumerSecretFile, credentials_.consumerSecret + "\n");
  writeText(tokenSecretFile, credentials_.tokenSecret + "\n");
  for (const fs::path& file : {consumerSecretFile, tokenSecretFile})
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  const std::string out = (home_.path() / "out").string();
  fs::create_directories(out);
  // The failing commands are here for their messages: an error path has to keep the secrets as
  // well as a success does. "decode user" fails because its input is a timeline and not a user.
  // The fixed nonce and timestamp make the signatures repeatable.
  const Command commands[] = {
      {"cache show", {"cache", "show", cacheFile().string()}, 0},
      {"cache dump", {"cache", "dump", cacheFile().string()}, 0},
      {"decode tweets", {"decode", "tweets", (inputs() / "home.json").string()}, 0},
      {"decode user", {"decode", "user", (inputs() / "home.json").string()}, 1},
      {"render",
       {"render", "--tweets", (inputs() / "home.json").string(), "--out", out + "/e.png", "--scale",
        "1"},
       0},
      {"sign from the environment",
       {"sign", "--url", server_->baseAddress() + "statuses/home_timeline.json?count=200",
        "--consumer-key", credentials_.consumerKey, "--token", credentials_.token, "--nonce", "abc",
        "--timestamp", "1700000000"},
       0},
      {"sign from files",
       {"sign", "--url", "https://api.twitter.com/1.1/statuses/home_timeline.json",
        "--consumer-key", credentials_.consumerKey, "--consumer-secret-file",
        consumerSecretFile.string(), "--token", credentials_.token, "--token-secret-file",
        tokenSecretFile.string(), "--nonce", "abc", "--timestamp", "1700000000"},
       0},
      {"sign a bad address",
       {"sign", "--url", "not an address", "--consumer-key", credentials_.consumerKey, "--nonce",
        "abc", "--timestamp", "1"},
       2},
      {"sign with a token secret but no token",
       {"sign", "--url", "https://api.twitter.com/1.1/x.json", "--consumer-key",
        credentials_.consumerKey, "--nonce", "abc", "--timestamp", "1", "--token-secret-file",
        tokenSecretFile.string()},
       2},
      {"sign with an odd parameter",
       {"sign", "--url", "https://api.twitter.com/1.1/x.json", "--consumer-key",
        credentials_.consumerKey, "--nonce", "abc", "--timestamp", "1", "--param", "novalue"},
       2},
      // Last: both clear the response cache that the commands above read.
      {"logout", {"logout"}, 0},
      {"login", {"login", "--token-file", (inputs() / "token.txt").string()}, 0},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.label);
    const ProgramRun run = control(command.label, command.arguments);
    // The exact status matters, since a command that stopped too early would print nothing and
    // pass the searches below.
    EXPECT_EQ(run.status, command.status) << run.err;
    EXPECT_EQ(findLeak(run.err, secretsOf(credentials_)), "") << "standard error";
    EXPECT_EQ(findLeak(run.err, tokenOf(credentials_)), "") << "standard error";
    // sign prints an Authorization header value on purpose; it must hold no secret.
    Forbidden outSecrets = secretsOf(credentials_);
    // The choice goes by the label, so a new case that runs sign needs a label starting with
    // "sign", and no other case may have one.
    outSecrets.headers = !std::string_view(command.label).starts_with("sign");
    EXPECT_EQ(findLeak(run.out, outSecrets), "") << "standard output";
    // The header that sign prints names the user token in oauth_token, so the token is allowed
    // there and nowhere else.
    if (!std::string_view(command.label).starts_with("sign")) {
      EXPECT_EQ(findLeak(run.out, tokenOf(credentials_)), "") << "standard output";
    }
  }
  // The empty run stands in for the outputs, which the loop has already checked; this call is for
  // the files and for the mode of the suite.
  expectNothingLeaked(home_, {}, credentials_, inputFiles(), groups());

  // login stored exactly what the companion stores.
  const AppGroupContainers containers({groups(), {std::string(kWidgetAppGroup)}});
  // Opened read-only, so the check itself cannot create or change what login left.
  auto suite = UserDefaults::suite(kWidgetAppGroup, DefaultsAccess::readOnly, containers);
  ASSERT_TRUE(suite.has_value());
  const auto user = suite->dictionaryForKey("debugUser");
  ASSERT_TRUE(user.has_value());
  // Logout ran just before login and removed the entry from SetUp, so this token can have come
  // from the token file alone.
  EXPECT_EQ(*user->at("token").asString(), credentials_.token);
}

// As for the widget: the parser's complaint about unexpected arguments repeated them.
TEST_F(ControlSecrets, UnexpectedArgumentsAreNotEchoed) {
  // A complete command whose consumer secret is in the environment, so the extra arguments are the
  // sole reason for it to fail.
  const std::vector<std::string> sign = {"sign",
                                         "--url",
                                         "https://api.twitter.com/1.1/x.json",
                                         "--consumer-key",
                                         credentials_.consumerKey,
                                         "--nonce",
                                         "abc",
                                         "--timestamp",
                                         "1"};
  // Copies the list, so that both sign cases start from the same arguments.
  auto with = [](std::vector<std::string> arguments, std::vector<std::string> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  // A secret is placed after a known flag, inside a misspelt one, as a second value and before the
  // command name, since the parser meets an unexpected argument in different states.
  const std::pair<const char*, std::vector<std::string>> mistakes[] = {
      {"sign with a stray secret",
       with(sign, {"--consumer-secret", credentials_.consumerSecret, credentials_.tokenSecret})},
      {"sign with a misspelt secret flag",
       with(sign, {"--consumer-secrte=" + credentials_.consumerSecret})},
      {"emulator with a stray secret",
       {"emulator", "--token-secret", credentials_.tokenSecret, credentials_.consumerSecret}},
      {"a stray secret before the command", {credentials_.tokenSecret, "logout"}},
  };
  for (const auto& [label, arguments] : mistakes) {
    SCOPED_TRACE(label);
    const ProgramRun run = control("mistake", arguments);
    // The exact status is left open here; the point is that the command fails, says so and does
    // not repeat the secret.
    EXPECT_GT(run.status, 0) << run.err;
    EXPECT_FALSE(run.err.empty());
    EXPECT_EQ(findLeak(run.out + run.err, secretsOf(credentials_)), "") << run.err;
  }
}

// Each file is wrong in one way, and the message about it must not quote the line or the value at
// fault.
TEST_F(ControlSecrets, ATokenFileMistakeIsReportedWithoutItsValues) {
  const std::string token = credentials_.token;
  const std::string secret = credentials_.tokenSecret;
  // "ZebraTokenSecretPm5" differs from the full token secret and is found by its inner word. The
  // last file lacks screenName, so its values are all well formed and the error is about what is
  // absent.
  const std::pair<const char*, std::string> files[] = {
      {"a value on its own line", "token=" + token + "\n" + "ZebraTokenSecretPm5\n"},
      {"a misspelt key", "token=" + token + "\nsecrte=" + secret + "\n"},
      {"a key given twice", "secret=" + secret + "\nsecret=" + secret + "\n"},
      {"a key missing", "token=" + token + "\nsecret=" + secret + "\nuserID=1\n"},
  };
  for (const auto& [label, text] : files) {
    SCOPED_TRACE(label);
    writeText(inputs() / "token.txt", text);
    // With a wider mode login would refuse the file for its permissions, and the mistake in its
    // text would never be reached.
    fs::permissions(inputs() / "token.txt", fs::perms::owner_read | fs::perms::owner_write);
    const ProgramRun run =
        control("login", {"login", "--token-file", (inputs() / "token.txt").string()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_FALSE(run.err.empty());
    EXPECT_EQ(findLeak(run.out + run.err, secretsOf(credentials_)), "") << run.err;
    // The token is searched for as well, because most of these files hold a valid token line next
    // to the mistake.
    EXPECT_EQ(findLeak(run.out + run.err, tokenOf(credentials_)), "") << run.err;
  }
}

// The emulator runs until SIGTERM; its first line is the base address. Its banner used to
// show the user token it was given.
TEST_F(ControlSecrets, TheEmulatorBannerDoesNotShowTheUserToken) {
  // The token is passed as an argument, which is how the banner comes to know it; the token secret
  // arrives through the environment.
  const testing::StartedProgram emulator =
      testing::startProgram(controlProgram(),
                            {"emulator", "--quiet", "--consumer-key", credentials_.consumerKey,
                             "--token", credentials_.token},
                            environment(), home_.captures("emulator"));
  ASSERT_NE(emulator.pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for the "Stop with" line of the banner, so the text that might show the token has been
  // written before the signal is sent. After 10 seconds the test goes on, and the checks below
  // report what is missing.
  while (readFixture(emulator.errFile).find("Stop with") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(emulator.pid, SIGTERM);
  const ProgramRun run = testing::finishProgram(emulator, std::chrono::seconds(10));
  ASSERT_FALSE(run.timedOut) << "the emulator did not stop on SIGTERM";
  // Status 0 means that the emulator handled SIGTERM and ended by itself; a process killed by the
  // signal would not report 0.
  EXPECT_EQ(run.status, 0);
  const std::string& out = run.out;
  const std::string& err = run.err;
  // The address goes to standard output, where a script can read it, and the banner to standard
  // error; both are searched below.
  EXPECT_TRUE(out.starts_with("http://127.0.0.1:")) << out;
  // Without the banner the search for the token would pass on an empty text.
  EXPECT_NE(err.find("Serving the account"), std::string::npos) << err;
  EXPECT_EQ(findLeak(out + err, secretsOf(credentials_)), "");
  EXPECT_EQ(findLeak(out + err, tokenOf(credentials_)), "") << "the banner shows the user token";
}

}  // namespace
}  // namespace tessary::security
