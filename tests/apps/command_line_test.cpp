// Both programs as a user meets them from a shell: --version, --help, mistyped words, and the
// account's life: sign-in against one service, the settings moved to another, sign-out, and
// two hosts on one state folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_http_server.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

using testing::finishProgram;
using testing::LoopbackHttpServer;
using testing::privateSecretFile;
using testing::programBeside;
using testing::ProgramRun;
using testing::readFixture;
using testing::runProgram;
using testing::ScratchFolder;
using testing::startProgram;
using testing::writeFixture;

// An empty part is found in every text, so each caller has to pass words that really tell the
// outcomes apart.
bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Every setting and home under `home`, none of the caller's.
std::vector<std::string> environmentIn(const fs::path& home) {
  // The lines below only append. A caller's own HOME or XDG entry left in the list would stand
  // ahead of the test's one and could win the lookup, so those names are taken out first.
  std::vector<std::string> environment = testing::environmentWithout(
      {"TESSARY_", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME=", "HOME="});
  environment.push_back("HOME=" + home.string());
  // The tests build the paths they expect from these three folders: with a home of /tmp/h, the
  // state home is /tmp/h/state and the widget's default output folder is
  // /tmp/h/state/tessary/widget-out.
  environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
  environment.push_back("XDG_STATE_HOME=" + (home / "state").string());
  return environment;
}

// Runs that are given the same home share what earlier ones left on disk, which is how a login in
// one process is seen by a status or a widget in the next. The last parameter names the place for
// captured output under that home, so it must not collide with a folder the test itself uses.
ProgramRun run(const fs::path& home, std::string_view program, std::vector<std::string> arguments,
               const std::string& captures = "run") {
  return runProgram(programBeside(program), std::move(arguments), environmentIn(home),
                    home / captures);
}

// Three rows below compare this text exactly, so a command added to tessaryctl has to be added
// here too. It is a plain character pointer, which is why those rows wrap the literal before it in
// std::string: two pointers cannot be joined with +.
constexpr const char* kCtlUsage =
    "Usage: tessaryctl [--help] [--version] COMMAND [OPTIONS] (cache, decode, emulator, login, "
    "logout, render, sign, status)\n";

// Every row starts one real process and checks its exit status and both output streams. Help and
// version end with 0 and write to standard output; each refused command line ends with 2, leaves
// standard output empty and explains itself on standard error.
TEST(CommandLine, HelpAndVersionOnStandardOutputUsageErrorsExitTwo) {
  struct Case {
    const char* label;
    const char* program;
    std::vector<std::string> arguments;
    int status;
    std::string outStart;  // empty: nothing on standard output
    std::string err;       // exactly, unless errStartOnly
    // Set for the two rows whose message goes on to list the setting names. Only the start is
    // compared there, so a new setting does not break them.
    bool errStartOnly = false;
  };
  const std::string widgetUsage = "Usage: tessary-widget [OPTIONS]\n";
  // The rows come in pairs that mark a border. '--onse' is near enough to '--once' to get a hint,
  // '--frobnicate' gets none. 'blue' is repeated in the refusal, while the long
  // 'Zebra8consumerSecretQv8Wk2' is left out of it. 'serve' is quoted because it resembles an
  // option, while 'k3yAbcdefghijklmnopqrstu' is only counted. The version rows stop at '(commit '
  // because what follows changes with the build.
  const Case cases[] = {
      {"widget --version", "tessary-widget", {"--version"}, 0, "tessary-widget 0.1.0 (commit ", ""},
      {"widget --help", "tessary-widget", {"--help"}, 0, "tessary-widget: the Tessary widget", ""},
      {"widget, a mistyped option",
       "tessary-widget",
       {"--onse"},
       2,
       "",
       "tessary-widget: unknown option '--onse' (did you mean '--once'?)\n" + widgetUsage},
      {"widget, a close option with its value",
       "tessary-widget",
       {"--colour-sceme=dark"},
       2,
       "",
       "tessary-widget: unknown option '--colour-sceme' (did you mean '--color-scheme'?)\n" +
           widgetUsage},
      {"widget, an option far from any",
       "tessary-widget",
       {"--frobnicate"},
       2,
       "",
       "tessary-widget: unknown option '--frobnicate'\n" + widgetUsage},
      {"widget, a mode without its dashes",
       "tessary-widget",
       {"serve"},
       2,
       "",
       "tessary-widget: unexpected word 'serve' (did you mean '--serve'?)\n" + widgetUsage},
      {"widget, a word that is no option",
       "tessary-widget",
       {"k3yAbcdefghijklmnopqrstu"},
       2,
       "",
       "tessary-widget: 1 unexpected value (not shown)\n" + widgetUsage},
      {"widget, a colour scheme that is none",
       "tessary-widget",
       {"--color-scheme", "blue"},
       2,
       "",
       "tessary-widget: --color-scheme takes light or dark, not 'blue'\n" + widgetUsage},
      {"widget, a scale out of its range",
       "tessary-widget",
       {"--scale", "9"},
       2,
       "",
       "tessary-widget: --scale takes a number from 0.5 to 8, not '9'\n" + widgetUsage},
      {"widget, a port that is not a number",
       "tessary-widget",
       {"--port", "http"},
       2,
       "",
       "tessary-widget: --port takes a whole number from 0 to 65535, not 'http'\n" + widgetUsage},
      {"widget, a port without its value",
       "tessary-widget",
       {"--port"},
       2,
       "",
       "tessary-widget: --port needs a value (0-65535)\n" + widgetUsage},
      {"widget, a time limit of nothing",
       "tessary-widget",
       {"--host-time-limit", "0"},
       2,
       "",
       "tessary-widget: --host-time-limit takes a number from 0.001 to 1000000000, not '0'\n" +
           widgetUsage},
      // A long refused value may be a secret given to the wrong option.
      {"widget, a long value refused unrepeated",
       "tessary-widget",
       {"--color-scheme", "Zebra8consumerSecretQv8Wk2"},
       2,
       "",
       "tessary-widget: --color-scheme takes light or dark\n" + widgetUsage},
      {"widget, two modes",
       "tessary-widget",
       {"--once", "--watch"},
       2,
       "",
       "tessary-widget: --once and --watch do not go together\n" + widgetUsage},
      {"widget --set, a close setting name",
       "tessary-widget",
       {"--set", "serve_prot=8080"},
       2,
       "",
       "tessary-widget: --set: unknown setting 'serve_prot' (did you mean 'serve_port'?)\n" +
           widgetUsage},
      {"widget --set, a name near none lists them",
       "tessary-widget",
       {"--set", "nosuch=1"},
       2,
       "",
       "tessary-widget: --set: unknown setting 'nosuch'; the settings are consumer_key, "
       "consumer_secret_file, api_base_address, ",
       true},
      {"widget --set, a setting only its flag gives",
       "tessary-widget",
       {"--set", "scale=2"},
       2,
       "",
       "tessary-widget: --set: 'scale' is given with --scale only\n" + widgetUsage},
      {"widget --set, no NAME=VALUE",
       "tessary-widget",
       {"--set", "S3cretWithoutName"},
       2,
       "",
       "tessary-widget: --set takes NAME=VALUE (a setting's name, '=' and its value)\n" +
           widgetUsage},
      {"widget --set, a name that may be a secret",
       "tessary-widget",
       {"--set", "Zebra8Consumer=x"},
       2,
       "",
       "tessary-widget: --set: unknown setting (not shown); the settings are ",
       true},
      {"ctl --version", "tessaryctl", {"--version"}, 0, "tessaryctl 0.1.0 (commit ", ""},
      {"ctl --help",
       "tessaryctl",
       {"--help"},
       0,
       "tessaryctl: signs the Tessary widget's account in and out",
       ""},
      {"ctl status --help", "tessaryctl", {"status", "--help"}, 0, "Who is signed in", ""},
      {"ctl, a misspelled command",
       "tessaryctl",
       {"logni"},
       2,
       "",
       std::string("tessaryctl: unknown command 'logni' (did you mean 'login'?)\n") + kCtlUsage},
      {"ctl, an unknown command",
       "tessaryctl",
       {"frobnicate"},
       2,
       "",
       std::string("tessaryctl: unknown command 'frobnicate'\n") + kCtlUsage},
      {"ctl, no command",
       "tessaryctl",
       {},
       2,
       "",
       std::string("tessaryctl: a command is required\n") + kCtlUsage},
      {"ctl cache, no command: its commands named",
       "tessaryctl",
       {"cache"},
       2,
       "",
       "tessaryctl cache: a command is required\n"
       "Usage: tessaryctl cache COMMAND [OPTIONS] (show, dump)\n"},
      {"ctl cache, a misspelled command",
       "tessaryctl",
       {"cache", "shwo", "feed-cache.json"},
       2,
       "",
       "tessaryctl cache: unknown command 'shwo' (did you mean 'show'?)\n"
       "Usage: tessaryctl cache COMMAND [OPTIONS] (show, dump)\n"},
      {"ctl cache show, no file",
       "tessaryctl",
       {"cache", "show"},
       2,
       "",
       "tessaryctl cache show: FILE is required\nUsage: tessaryctl cache show [OPTIONS] FILE\n"},
      {"ctl decode, a kind that is none",
       "tessaryctl",
       {"decode", "twets", "reply.json"},
       2,
       "",
       "tessaryctl decode: KIND takes tweets, lists or user, not 'twets'\n"
       "Usage: tessaryctl decode [OPTIONS] tweets|lists|user FILE\n"},
      {"ctl render, a required option missing",
       "tessaryctl",
       {"render", "--out", "x.png"},
       2,
       "",
       "tessaryctl render: --tweets FILE is required\n"
       "Usage: tessaryctl render [OPTIONS] --tweets FILE --out FILE\n"},
      {"ctl render, a scale out of its range",
       "tessaryctl",
       {"render", "--tweets", "-", "--out", "x.png", "--scale", "5"},
       2,
       "",
       "tessaryctl render: --scale takes a number from 1 to 4, not '5'\n"
       "Usage: tessaryctl render [OPTIONS] --tweets FILE --out FILE\n"},
      {"ctl render, a family that is none",
       "tessaryctl",
       {"render", "--tweets", "-", "--out", "x.png", "--family", "systemHuge"},
       2,
       "",
       "tessaryctl render: --family takes systemMedium or systemLarge, not 'systemHuge'\n"
       "Usage: tessaryctl render [OPTIONS] --tweets FILE --out FILE\n"},
      {"ctl emulator, a port that is not a number",
       "tessaryctl",
       {"emulator", "--port", "x"},
       2,
       "",
       "tessaryctl emulator: --port takes a whole number from 0 to 65535, not 'x'\n"
       "Usage: tessaryctl emulator [OPTIONS]\n"},
      {"ctl status, a word it does not take",
       "tessaryctl",
       {"status", "now"},
       2,
       "",
       "tessaryctl status: 1 unexpected value (not shown)\nUsage: tessaryctl status [OPTIONS]\n"},
      {"ctl login --set, a close setting name",
       "tessaryctl",
       {"login", "--set", "oauth_base_adress=http://127.0.0.1:9/oauth/"},
       2,
       "",
       "tessaryctl login: --set: unknown setting 'oauth_base_adress' (did you mean "
       "'oauth_base_address'?)\nUsage: tessaryctl login [OPTIONS]\n"},
      // The value after a mistyped flag may be a secret: counted, never shown.
      {"ctl login, a mistyped option with its value",
       "tessaryctl",
       {"login", "--pinn", "7351"},
       2,
       "",
       "tessaryctl login: unknown option '--pinn' (did you mean '--pin'?)\n"
       "tessaryctl login: 1 unexpected value (not shown)\nUsage: tessaryctl login [OPTIONS]\n"},
  };
  // One home serves all rows, since none of them signs in or starts serving: each ends at its
  // help, its version or its refusal.
  ScratchFolder home;
  for (const Case& test : cases) {
    // All rows run inside one test, so the label is what tells a failing row from the others. The
    // checks are EXPECTs, which lets the remaining rows run after a failure.
    SCOPED_TRACE(test.label);
    const ProgramRun result = run(home.path(), test.program, test.arguments);
    EXPECT_EQ(result.status, test.status) << result.err;
    // Every string starts with the empty string, so a prefix check would pass whatever was
    // printed. Rows that expect silence therefore need the exact comparison.
    if (test.outStart.empty()) {
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_TRUE(result.out.starts_with(test.outStart)) << result.out;
    }
    if (test.errStartOnly) {
      EXPECT_TRUE(result.err.starts_with(test.err)) << result.err;
      // Two line ends mean one line for the message and one for the usage, so the long list of
      // settings must stay on a single line.
      EXPECT_EQ(std::ranges::count(result.err, '\n'), 2) << result.err;
    } else {
      // The help and version rows leave err empty, so for them this also demands that nothing
      // reaches standard error.
      EXPECT_EQ(result.err, test.err);
    }
  }
}

// tessaryctl emulator keeps the sign-ins it issued under the state home, says at start where
// and how many came back, and keeps none with --forget-sign-ins.
TEST(CommandLine, TheEmulatorSaysWhereItKeepsItsSignIns) {
  ScratchFolder home;
  // This follows from the state home that environmentIn sets. The expected lines carry the whole
  // path, so a sign-in file kept anywhere else fails the test.
  const fs::path file = home / "state" / "tessary" / "emulator" / "sign-ins";
  struct Case {
    const char* label;
    std::string kept;  // the file's text before the start; empty: no file
    std::vector<std::string> arguments;
    // Holds the closing line end as well, so text added after the expected sentence is noticed.
    std::string line;
  };
  // The order matters because the cases share one home. The first needs the file to be absent, so
  // it has to run before the second writes its two lines, which must come back as '2 from earlier
  // runs'. The third writes a line of its own, to show that the option changes the message even
  // when a file exists.
  const Case cases[] = {
      {"none yet",
       "",
       {},
       "The sign-ins it issues are kept in " + file.string() + " (0 from earlier runs).\n"},
      {"two from earlier runs",
       "sign-in-1 1-abc s1\nsign-in-2 1-def s2\n",
       {},
       "The sign-ins it issues are kept in " + file.string() + " (2 from earlier runs).\n"},
      {"--forget-sign-ins",
       "sign-in-1 1-abc s1\n",
       {"--forget-sign-ins"},
       "The sign-ins it issues last until it stops.\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    if (!test.kept.empty()) {
      // Nothing has made the folder if the emulator has not done so in an earlier case; a folder
      // that already exists is no error here.
      fs::create_directories(file.parent_path());
      writeFixture(file, test.kept);
      // Replaces the whole mode, so the file ends up readable and writable by its owner and closed
      // to group and others, whatever the umask gave it.
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    // Port 0 lets the system choose a free port, so the test cannot clash with another server on
    // the machine. The start-up lines are expected in spite of --quiet.
    std::vector<std::string> arguments = {"emulator", "--quiet", "--port", "0"};
    arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
    const auto started = startProgram(programBeside("tessaryctl"), arguments,
                                      environmentIn(home.path()), home / "emulator");
    // The signal below must go to a real child. With a pid of 0 or -1, kill would reach the test's
    // own process group or every process it may signal, so the test stops here instead.
    ASSERT_GT(started.pid, 0);
    // The start-up lines come before it serves; waiting for them is waiting for its start.
    for (int i = 0; i < 1000 && !contains(readFixture(started.errFile), "earlier runs") &&
                    !contains(readFixture(started.errFile), "until it stops");
         ++i) {
      // A thousand rounds of 10 ms give the start about ten seconds. 'earlier runs' ends the wait
      // for the first two cases and 'until it stops' for the third; if neither comes, the loop
      // runs out and the check on the line fails.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(started.pid, SIGTERM);
    const ProgramRun result = finishProgram(started, std::chrono::seconds(10));
    // An exit status of 0 after SIGTERM means the emulator caught the signal and shut down by
    // itself; the signal's default action would have killed it.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.err, test.line)) << result.err;
  }
}

// The account's credential and the addresses it was signed in against, as `tessaryctl login
// --token-file` stores them; the widget and status then run with the settings given.
class SignInLife : public ::testing::Test {
 protected:
  // Each test gets the file, but only those that run login with --token-file read it. The user ID
  // and screen name written here come back in the expected 'Signed in as @ann (user ID 42)'.
  void SetUp() override {
    writeFixture(home_ / "token", "token=42-abc\nsecret=s3cret\nuserID=42\nscreenName=ann\n");
    fs::permissions(home_ / "token", fs::perms::owner_read | fs::perms::owner_write);
  }

  // Only the two addresses vary between calls. The group root and the defaults file stay under the
  // same home, so two lists made with different addresses still find the same stored sign-in,
  // which is how a test moves the settings to another service. Both programs take these words
  // unchanged.
  std::vector<std::string> settings(const std::string& api, const std::string& oauth) const {
    return {"--set", "api_base_address=" + api,
            "--set", "oauth_base_address=" + oauth,
            "--set", "consumer_key=k",
            "--set", "consumer_secret_file=" + privateSecretFile(home_ / "inputs", "c").string(),
            "--set", "app_group_root=" + (home_ / "groups").string(),
            "--set", "standard_defaults_file=" + (home_ / "standard.json").string()};
  }

  // The settings go behind the command's own words because tessaryctl expects the command first:
  // {"status"} becomes status --set api_base_address=... and so on. The list is taken by value, so
  // a case's command stays as it was.
  ProgramRun ctl(std::vector<std::string> arguments, const std::vector<std::string>& given) {
    arguments.insert(arguments.end(), given.begin(), given.end());
    return run(home_.path(), "tessaryctl", std::move(arguments));
  }

  // Lies under the app_group_root that settings() passes, so it is the cache of these runs only if
  // they were given that list.
  fs::path cacheFile() const {
    return home_ / "groups" / "group.tessarysocial.quentharbol" / "feed-cache.json";
  }

  // GoogleTest builds a new fixture object for each test, so every test starts with an empty home
  // and nobody signed in.
  ScratchFolder home_;
};

TEST_F(SignInLife, ACredentialIsSentOnlyToTheServiceThatIssuedIt) {
  // Answers every request with success, so a credential sent here by mistake would not show up as
  // an error; the server's record of requests is what reveals it.
  LoopbackHttpServer other([](const testing::HttpRequest&) {
    return testing::HttpReply{testing::httpResponse(200, "[]")};
  });
  const std::string otherApi = other.baseAddress() + "/1.1/";
  const std::string otherOAuth = other.baseAddress() + "/oauth/";
  // No server is started for this address. Storing a token file and asking for the status are both
  // expected to succeed without one.
  const auto issued = settings("http://127.0.0.1:9/1.1/", "http://127.0.0.1:9/oauth/");
  const auto moved = settings(otherApi, otherOAuth);

  // Everything after this rests on a stored sign-in, hence ASSERT. The login runs with the issuing
  // addresses, and those are what status later reports as the ones signed in with.
  ASSERT_EQ(ctl({"login", "--token-file", (home_ / "token").string()}, issued).status, 0);
  struct Case {
    const char* label;
    std::vector<std::string> settings;
    int status;
    std::vector<std::string> lines;
  };
  // Both rows read the same stored sign-in and differ only in the settings passed. Matching
  // addresses give 0; a moved API address gives 3 and a sentence naming the old and the new one.
  const Case cases[] = {
      {"the issuing service",
       issued,
       0,
       {"Signed in as @ann (user ID 42)",
        "Signed in with: http://127.0.0.1:9/1.1/ and http://127.0.0.1:9/oauth/"}},
      {"settings moved to another service",
       moved,
       3,
       {"The sign-in was made with http://127.0.0.1:9/1.1/ but the settings name " + otherApi +
        ": its credential is not sent there; run `tessaryctl login` to sign in to " + otherApi}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    const ProgramRun status = ctl({"status"}, test.settings);
    EXPECT_EQ(status.status, test.status) << status.out << status.err;
    for (const std::string& line : test.lines)
      EXPECT_TRUE(contains(status.out, line + "\n")) << line << "\n in " << status.out;
  }

  // No feed can be fetched in this run, so the host's time limit is set to 5 to keep the wait for
  // an answer short.
  std::vector<std::string> arguments = {"--once", "--out", (home_ / "out").string(),
                                        "--host-time-limit", "5"};
  arguments.insert(arguments.end(), moved.begin(), moved.end());
  const ProgramRun widget = run(home_.path(), "tessary-widget", arguments, "widget");
  EXPECT_EQ(widget.status, 1) << widget.err;
  // The widget has to print the very sentence that status printed, so it is taken from the second
  // row. Reordering the table would break this line.
  EXPECT_TRUE(contains(widget.out, cases[1].lines[0] + "\n")) << widget.out;
  // GoogleTest evaluates the streamed message only when the check fails, so front() is reached
  // only if there is at least one request.
  EXPECT_EQ(other.requests().size(), 0u)
      << "the other service heard from the widget: " << other.requests().front().target;
}

TEST_F(SignInLife, SignInAndSignOutClearTheCacheAndSignOutLeavesNoTweet) {
  const auto given = settings("http://127.0.0.1:9/1.1/", "http://127.0.0.1:9/oauth/");
  struct Case {
    const char* label;
    std::vector<std::string> command;
    std::string out;
  };
  // Login has to come first: it gives logout an account to sign out, and the widget run after the
  // loop needs the signed-out state that logout leaves.
  const Case cases[] = {
      {"login", {"login", "--token-file", (home_ / "token").string()}, "Signed in as @ann\n"},
      {"logout", {"logout"}, "Signed out.\n"},
  };
  // What a stopped widget left in its output folder (without --out, under the state home).
  const fs::path output = home_ / "state" / "tessary" / "widget-out";
  const std::vector<std::string> accountFiles = {"manifest.json", "current.json", "index.html",
                                                 "timeline-0-systemMedium.png"};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    // The cache and the output files are written again before each command, so logout has to clear
    // them itself and cannot pass on what login removed.
    writeFixture(cacheFile(), "{\"the previous account's\":\"tweets\"}");
    fs::create_directories(output);
    for (const std::string& name : accountFiles)
      writeFixture(output / name, "the previous account's tweets");
    writeFixture(output / "host.lock", "");
    const ProgramRun result = ctl(test.command, given);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, test.out);
    EXPECT_FALSE(fs::exists(cacheFile()));
    for (const std::string& name : accountFiles)
      EXPECT_FALSE(fs::exists(output / name)) << name;
    // The lock sits in the same folder as the removed files, so this fails if a command clears the
    // folder wholesale instead of picking out the account's files.
    EXPECT_TRUE(fs::exists(output / "host.lock")) << "only what holds tweets goes";
  }

  std::vector<std::string> arguments = {"--once", "--out", (home_ / "out").string(),
                                        "--host-time-limit", "5"};
  arguments.insert(arguments.end(), given.begin(), given.end());
  const ProgramRun widget = run(home_.path(), "tessary-widget", arguments, "widget");
  EXPECT_EQ(widget.status, 1) << widget.err;
  EXPECT_TRUE(contains(widget.out, "Nobody is signed in: run `tessaryctl login`\n")) << widget.out;
  const std::string manifest = readFixture(home_ / "out" / "manifest.json");
  // An empty list is an answer with nothing to show, and the policy stands beside it. A request
  // that got no answer would have null for its entries.
  EXPECT_TRUE(contains(manifest, R"("request":"timeline","policy":"atEnd","entries":[])"))
      << manifest;
  // The pattern ends with the opening quote of a string value, so a tweet given as null does not
  // match and only a real one fails the test.
  EXPECT_FALSE(contains(manifest, R"("tweet":")")) << "a tweet was drawn: " << manifest;
}

TEST_F(SignInLife, TwoHostsOnOneStateFolderTheSecondNamesTheFirst) {
  const auto given = settings("http://127.0.0.1:9/1.1/", "http://127.0.0.1:9/oauth/");
  std::vector<std::string> arguments = {"--watch"};
  arguments.insert(arguments.end(), given.begin(), given.end());
  // The first host is started without waiting for its end, because it has to be alive and holding
  // the lock while the second one runs.
  auto first = startProgram(programBeside("tessary-widget"), arguments, environmentIn(home_.path()),
                            home_ / "first");
  ASSERT_GT(first.pid, 0);
  // Without --out both write under the state home.
  const fs::path lock = home_ / "state" / "tessary" / "widget-out" / "host.lock";
  const std::string pid = std::to_string(first.pid);
  // The second host may start only once the lock names the first, or it could win the race itself.
  // The whole text is compared, line end included, so a file that is still empty or half written
  // keeps the loop waiting, for about ten seconds at most.
  for (int i = 0; i < 1000 && readFixture(lock) != pid + "\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(readFixture(lock), pid + "\n");

  // Given the same --watch, this host would run on if it got the folder; it has to give up by
  // itself. The first is signalled only afterwards, so the lock is still held throughout this run.
  const ProgramRun second = run(home_.path(), "tessary-widget", arguments, "second");
  ::kill(first.pid, SIGTERM);
  const ProgramRun firstRun = finishProgram(first);
  EXPECT_EQ(second.status, 1);
  // The number must be the one read from the lock: if the first host is process 4321, the message
  // says '(process 4321)'.
  EXPECT_TRUE(contains(second.err, "is used by another host (process " + pid + ")")) << second.err;
  EXPECT_EQ(firstRun.status, 0) << firstRun.err;
}

// Sends one request to the page at `port` as the page's own form would, and gives the status
// line; empty when nothing answered.
std::string postFromThePage(int port, const std::string& path) {
  const int socketHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // When the connection is refused the block is skipped and the answer stays empty, which the
  // caller sees as an empty status line.
  if (::connect(socketHandle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    // Origin and Host name the same address, as in a form sent from the page itself. 'Connection:
    // close' asks the server to end the connection after its reply, which is what ends the reading
    // loop below. MSG_NOSIGNAL turns a connection closed too early into an error instead of a
    // SIGPIPE that would kill the test program.
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + host +
                                "\r\nOrigin: http://" + host +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(socketHandle, request.data(), request.size(), MSG_NOSIGNAL);
    char chunk[512];
    ssize_t received = 0;
    // recv gives 0 when the server has closed and -1 on an error, and either one ends the loop.
    // The reply may arrive in several pieces, so they are joined before the first line is cut out.
    while ((received = ::recv(socketHandle, chunk, sizeof chunk, 0)) > 0)
      answer.append(chunk, static_cast<std::size_t>(received));
  }
  ::close(socketHandle);
  // 'HTTP/1.1 303 See Other' is what remains of a reply that goes on with headers. Without a line
  // end find gives npos, and substr then returns all there is.
  return answer.substr(0, answer.find("\r\n"));
}

TEST_F(SignInLife, QuittingWhileASignInWaitsForTheServiceEndsAtOnceAndCleanly) {
  // A sign-in service that takes the request and never answers.
  LoopbackHttpServer stalled([](const testing::HttpRequest&) {
    return testing::HttpReply{"", testing::HttpReply::Then::hang};
  });
  // Both addresses point at the stalled server, so the sign-in's first request to the service is
  // the one left hanging.
  auto arguments = settings(stalled.baseAddress() + "/1.1/", stalled.baseAddress() + "/oauth/");
  // Only the quitting can end the request before the test's bound.
  arguments.insert(arguments.end(), {"--serve", "--port", "0", "--set", "request_time_limit=3600"});
  auto widget = startProgram(programBeside("tessary-widget"), arguments,
                             environmentIn(home_.path()), home_ / "widget");
  ASSERT_GT(widget.pid, 0);
  int port = 0;
  // With port 0 the system picks the number, so the test has to learn it from the line the widget
  // prints on standard error.
  for (int i = 0; i < 1000 && port == 0; ++i) {
    const std::string err = readFixture(widget.errFile);
    const std::string_view serving = "serving http://127.0.0.1:";
    if (const auto at = err.find(serving); at != std::string::npos) {
      port = std::atoi(err.c_str() + at + serving.size());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_GT(port, 0) << readFixture(widget.errFile);
  if (port > 0) {
    // The redirect has to come while the service is still silent, so the page's answer cannot
    // depend on the sign-in request being finished.
    EXPECT_EQ(postFromThePage(port, "/sign-in/start"), "HTTP/1.1 303 See Other");
  }
  bool asked = false;
  // The signal must arrive while the request is pending. Sent earlier, it would end a widget that
  // is not waiting for anything, and the test would prove nothing.
  for (int i = 0; i < 1000 && !asked; ++i) {
    const auto requests = stalled.requests();
    asked = std::ranges::any_of(
        requests, [](const auto& request) { return request.target == "/oauth/request_token"; });
    if (!asked)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(asked) << "the sign-in never reached the service";

  ::kill(widget.pid, SIGTERM);
  const ProgramRun ended = finishProgram(widget, std::chrono::seconds(30));
  // The request's own limit of 3600 lies far beyond the 30 seconds allowed here, so a widget that
  // waits for its request to finish runs into this bound and is reported as timed out.
  EXPECT_FALSE(ended.timedOut) << "still waiting for the service; killed";
  EXPECT_EQ(ended.status, 0) << ended.err;
  // The group's settings file under the same app_group_root, where a completed sign-in would leave
  // its entry. The broken-off one must leave none.
  const fs::path suite = home_ / "groups" / "group.tessarysocial.quentharbol" / "Library" /
                         "Preferences" / "group.tessarysocial.quentharbol.json";
  EXPECT_FALSE(contains(readFixture(suite), "debugUser")) << "a credential was stored";
}

}  // namespace
}  // namespace tessary
