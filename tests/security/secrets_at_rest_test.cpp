// Secrets outside the files: where a program takes them from (never the command line, which
// every user reads in /proc; a file only if it is the user's alone), core dumps, the folders
// and files that decide whom the widget signs in as, and a sign-out on a full disk.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "base/core_dumps.h"
#include "platform/defaults.h"
#include "settings/settings.h"
#include "tests/security/security_support.h"

namespace tessary::security {
namespace {

using namespace std::chrono_literals;

// The value planted in secret files, arguments and the environment below. The case loop searches
// both outputs of a run for it, so it has to be a string that no program prints by chance.
constexpr std::string_view kSecret = "ZebraSecretAtRestQ7w3";

// The mode is set after the write and without perm_options::add, so it replaces the whole mode:
// the umask plays no part, and a file left by the case before gets exactly the bits asked for.
fs::path writeSecretFile(const fs::path& file, fs::perms mode) {
  writeText(file, std::string(kSecret) + "\n");
  fs::permissions(file, mode);
  return file;
}

// In octal these are 0600, 0640 and 0644, each built on the one before. All keep owner write, so
// the next case can write over the same file.
constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kGroupReadable = kOwnerOnly | fs::perms::group_read;
constexpr fs::perms kAllReadable = kGroupReadable | fs::perms::others_read;

// Runs the real programs, one per case, and checks the exit status, one phrase of the output and
// that the secret itself is in neither stream.
TEST(SecretSources, CommandLinesAreRefusedAndFilesMustBeTheUsersAlone) {
  struct Case {
    const char* label;
    fs::path program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    fs::perms mode;  // of the secret file at <home>/inputs/secret, written for every case
    int status;
    std::string said;  // in standard error, or standard output for a success
  };
  TempHome home;
  const std::string file = (home.path() / "inputs" / "secret").string();
  // A sign command that lacks nothing but the consumer secret, so a case differs from the next
  // just in where that secret comes from.
  const std::vector<std::string> sign = {
      "sign",        "--url", "https://example.com/x", "--nonce", "n",
      "--timestamp", "1",     "--consumer-key",        "key"};
  // Takes its first list by value: the shared sign arguments stay as they are for the cases that
  // follow.
  auto with = [](std::vector<std::string> arguments, std::vector<std::string> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  // The widget and tessaryctl must refuse in the same words, so both --set cases share this text.
  const std::string setRefusal =
      "a secret is not taken from the command line, where other users can read it: use "
      "consumer_secret_file or TESSARY_CONSUMER_SECRET";
  // A refused source ends with status 2, except that login answers 1 for its token file. "status"
  // with a private file also ends with 1, although it read the secret, so that case is told from a
  // failure by its text.
  const Case cases[] = {
      {"widget --set consumer_secret",
       widgetProgram(),
       {"--once", "--set", "consumer_secret=" + std::string(kSecret)},
       {},
       kOwnerOnly,
       2,
       setRefusal},
      {"tessaryctl status --set consumer_secret",
       controlProgram(),
       {"status", "--set", "consumer_secret=" + std::string(kSecret)},
       {},
       kOwnerOnly,
       2,
       setRefusal},
      {"sign --consumer-secret",
       controlProgram(),
       with(sign, {"--consumer-secret", std::string(kSecret)}),
       {},
       kOwnerOnly,
       2,
       "sign: --consumer-secret is not taken on the command line, where other users can read it: "
       "use --consumer-secret-file FILE or TESSARY_CONSUMER_SECRET"},
      {"emulator --token-secret",
       controlProgram(),
       {"emulator", "--quiet", "--token-secret", std::string(kSecret)},
       {},
       kOwnerOnly,
       2,
       "emulator: --token-secret is not taken on the command line"},
      {"login --pin",
       controlProgram(),
       {"login", "--pin", "1234567"},
       {},
       kOwnerOnly,
       2,
       "login: --pin is not taken on the command line"},
      {"widget, a secret file others can read",
       widgetProgram(),
       {"--once", "--set", "consumer_secret_file=" + file},
       {},
       kAllReadable,
       2,
       "other users can read it (chmod 600 it)"},
      {"widget, a group-readable secret file from the environment",
       widgetProgram(),
       {"--once"},
       {"TESSARY_CONSUMER_SECRET_FILE=" + file},
       kGroupReadable,
       2,
       "other users can read it"},
      {"sign, a secret file others can read",
       controlProgram(),
       with(sign, {"--consumer-secret-file", file}),
       {},
       kAllReadable,
       2,
       "other users can read it"},
      {"login, a token file others can read",
       controlProgram(),
       {"login", "--token-file", file},
       {},
       kAllReadable,
       1,
       "other users can read it"},
      {"status, a private secret file",
       controlProgram(),
       {"status", "--set", "consumer_secret_file=" + file},
       {},
       kOwnerOnly,
       1,
       "consumer_secret: set"},
      {"sign, a private secret file",
       controlProgram(),
       with(sign, {"--consumer-secret-file", file}),
       {},
       kOwnerOnly,
       0,
       "oauth_signature="},
      {"sign, the environment",
       controlProgram(),
       sign,
       {"TESSARY_CONSUMER_SECRET=" + std::string(kSecret)},
       kOwnerOnly,
       0,
       "oauth_signature="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written afresh for each case, also where the program is never told of it, so no case depends
    // on the mode the last one left behind.
    writeSecretFile(file, c.mode);
    const ProgramRun run = runProgram(c.program, c.arguments, home.environment(c.environment),
                                      home.captures(c.label), "/dev/null", 30s);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Refusals go to standard error. The status report goes to standard output even though its
    // exit status is 1, hence the exception by text as well as by status.
    const std::string& said = c.status == 0 || c.said == "consumer_secret: set" ? run.out : run.err;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // A refusal is exactly one line: a usage text printed after it, or a message without its
    // newline, would fail here.
    if (c.status != 0 && c.said != "consumer_secret: set") {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    }
    EXPECT_EQ(run.err.find(kSecret), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(kSecret), std::string::npos) << run.out;
  }
}

// Done in a forked child, because a hard limit lowered to 0 cannot be raised again by an ordinary
// process and would stay with the test program. The child reports through its exit status, as its
// own expectations would be lost to the parent.
TEST(CoreDumps, TurnedOffForTheProcess) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool done = turnOffCoreDumps();
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    // The soft and the hard limit must both be 0, since a process may raise the soft one up to the
    // hard one. The dumpable flag is checked too, because Linux does not enforce the size limit
    // when cores are piped to a program.
    const bool off = done && core.rlim_cur == 0 && core.rlim_max == 0 &&
                     ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
    ::_exit(off ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that died from a signal has no exit status to read, so WIFEXITED is asked first and
  // such a death counts as a failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A running program, seen from outside: no core size, whatever the limit it was started with.
TEST(CoreDumps, TheProgramsStartWithoutThem) {
  TempHome home;
  const testing::StartedProgram emulator = testing::startProgram(
      controlProgram(), {"emulator", "--quiet"}, home.environment(), home.captures("emulator"));
  ASSERT_NE(emulator.pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The "Stop with" line shows that the start is over, so the limits read next are those the
  // program set for itself. The deadline keeps a program that never prints it from hanging the
  // test.
  while (readFixture(emulator.errFile).find("Stop with") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  // Read before the SIGTERM below: once the process is gone, so is its folder in /proc.
  std::ifstream limits("/proc/" + std::to_string(emulator.pid) + "/limits");
  std::string line;
  std::string core;
  while (std::getline(limits, line)) {
    if (line.starts_with("Max core file size"))
      core = line;
  }
  ::kill(emulator.pid, SIGTERM);
  testing::finishProgram(emulator, 10s);
  // The line gives the soft limit, the hard limit and the unit, padded with spaces. A soft 0
  // beside a hard "unlimited" passes this check and fails the next one, so both are needed.
  EXPECT_NE(core.find(" 0 "), std::string::npos) << core;
  EXPECT_EQ(core.find("unlimited"), std::string::npos) << core;
}

// The shared suite signed in as someone, under <home>/groups.
class SuiteFolders : public ::testing::Test {
 public:
  // Called by the framework before a test and again by the tests that loop over cases, to build a
  // fresh signed-in suite. The members are public because the case lambdas reach them through a
  // SuiteFolders reference, which protected members would not allow from a derived test class.
  void SetUp() override {
    auto suite = openSuite(DefaultsAccess::readWrite);
    ASSERT_TRUE(suite);
    ASSERT_TRUE(suite->set("debugUser", DefaultsDictionary{{"token", DefaultsValue("t")},
                                                           {"secret", DefaultsValue("s")},
                                                           {"screenName", DefaultsValue("me")},
                                                           {"userID", DefaultsValue("1")}}));
  }

  // Opens the suite anew at each call, so a test sees the folders as they are now and not as they
  // were before it changed them.
  std::optional<UserDefaults> openSuite(DefaultsAccess access) const {
    const AppGroupContainers containers({groups(), {std::string(kWidgetAppGroup)}});
    return UserDefaults::suite(kWidgetAppGroup, access, containers);
  }
  fs::path groups() const { return home_.path() / "groups"; }
  fs::path container() const { return groups() / std::string(kWidgetAppGroup); }
  fs::path preferences() const { return container() / "Library" / "Preferences"; }
  fs::path suiteFile() const { return preferences() / (std::string(kWidgetAppGroup) + ".json"); }
  // Points the programs at the same app-group root that openSuite uses, so both look at one suite.
  std::vector<std::string> environment() const {
    return home_.environment({"TESSARY_APP_GROUP_ROOT=" + groups().string()});
  }

  TempHome home_;
};

// Each case spoils one thing on the path to the suite file, then expects the library and the
// status command alike to refuse what is there.
TEST_F(SuiteFolders, WhatOthersCouldReplaceIsNotTrusted) {
  struct Case {
    const char* label;
    std::function<void(SuiteFolders&)> arrange;
    bool needsRoot = false;
  };
  // Returns a step that adds permission bits to one of the fixture's paths. The path is asked for
  // when the step runs, and the bits already set are kept, so the added one is the sole
  // difference.
  auto openTo = [](fs::path (SuiteFolders::*where)() const, fs::perms others) {
    return [where, others](SuiteFolders& test) {
      fs::permissions((test.*where)(), others, fs::perm_options::add);
    };
  };
  const Case cases[] = {
      {"the app-group root writable by the group",
       openTo(&SuiteFolders::groups, fs::perms::group_write)},
      {"the container writable by others",
       openTo(&SuiteFolders::container, fs::perms::others_write)},
      {"Preferences writable by others",
       openTo(&SuiteFolders::preferences, fs::perms::others_write)},
      {"the suite file writable by the group",
       openTo(&SuiteFolders::suiteFile, fs::perms::group_write)},
      {"the suite file a link to another's file",
       [](SuiteFolders& test) {
         // The linked file has the same content as the original, so the link alone must cause the
         // refusal.
         const fs::path elsewhere = test.home_.path() / "mallory.json";
         fs::copy_file(test.suiteFile(), elsewhere);
         fs::remove(test.suiteFile());
         fs::create_symlink(elsewhere, test.suiteFile());
       }},
      {"the suite file another user's",
       [](SuiteFolders& test) { ASSERT_EQ(::chown(test.suiteFile().c_str(), 65534, 65534), 0); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Moves on to the next case; GTEST_SKIP would end the whole test here.
    if (c.needsRoot && ::geteuid() != 0)
      continue;  // giving a file away needs root
    // The case before removed the whole group folder, so the suite is built again before it is
    // spoilt.
    SetUp();
    c.arrange(*this);
    auto suite = openSuite(DefaultsAccess::readOnly);
    // Opening still succeeds on a distrusted place. The refusal shows in the reads, in check() and
    // in the writes, so a caller cannot go by the open alone.
    ASSERT_TRUE(suite);
    EXPECT_FALSE(suite->dictionaryForKey("debugUser")) << "a suite others could replace is read";
    EXPECT_FALSE(suite->check());
    auto writable = openSuite(DefaultsAccess::readWrite);
    ASSERT_TRUE(writable);
    EXPECT_FALSE(writable->set("other", DefaultsValue("x"))) << "written into a distrusted place";

    const ProgramRun status =
        runProgram(controlProgram(), {"status"}, environment(), home_.captures("status"));
    // The command must not show an account from such a suite, and has to say that it was not read
    // instead of reporting a plain signed-out state.
    EXPECT_EQ(status.out.find("Signed in as"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("not read: cannot "), std::string::npos) << status.out;

    // Put back for the next case.
    fs::remove_all(groups());
  }
}

TEST_F(SuiteFolders, ASettingsFileOthersCanWriteIsRefused) {
  const fs::path file = home_.configHome() / "tessary" / "widget.toml";
  writeText(file, "reload_interval = 60\n");
  fs::permissions(file, fs::perms::others_write, fs::perm_options::add);
  const ProgramRun run =
      runProgram(controlProgram(), {"status"}, environment(), home_.captures("status"));
  EXPECT_EQ(run.status, 2) << run.err;
  // The path comes twice: once as the source at fault and once inside the message. Comparing the
  // whole text also proves that nothing else was printed.
  EXPECT_EQ(run.err, file.string() + ": cannot use " + file.string() +
                         ": other users can write to it (chmod go-w it)\n");
}

TEST_F(SuiteFolders, StatusCreatesNothing) {
  // SetUp made these folders, so they go first; otherwise their presence afterwards would say
  // nothing about status.
  fs::remove_all(groups());
  const ProgramRun run =
      runProgram(controlProgram(), {"status"}, environment(), home_.captures("status"));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_FALSE(fs::exists(groups())) << "status made the app-group folders";
  EXPECT_FALSE(fs::exists(home_.dataHome())) << "status made the data folder";
}

TEST_F(SuiteFolders, LogoutRemovesTheCredentialOnAFullDisk) {
  struct Case {
    const char* label;
    bool otherValues;  // the suite holds more than the credential
  };
  for (const Case c : {Case{"the credential alone", false}, Case{"beside other values", true}}) {
    SCOPED_TRACE(c.label);
    // The logout of the first case removed the suite file, so the credential is stored again.
    SetUp();
    if (c.otherValues) {
      ASSERT_TRUE(openSuite(DefaultsAccess::readWrite)->set("theme", DefaultsValue("dark")));
    }
    // No file may grow past 0 bytes (and the signal that says so is ignored): a full disk
    // for every write, while a removal still works.
    std::vector<std::string> arguments = {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" logout",
                                          controlProgram().string()};
    // The program path becomes $0 of the shell's command, and exec keeps both the limit and the
    // ignored signal, so the status seen is that of tessaryctl. With XFSZ ignored a write past the
    // limit returns an error instead of killing the process.
    const ProgramRun run =
        runProgram("/bin/sh", arguments, environment(), home_.captures("logout"));
    // Its "Signed out." cannot be written either (standard output is a file here), so it
    // fails, as GNU tools do (its line saying so cannot be written: standard error is a file
    // too); the sign-out itself is done.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_FALSE(openSuite(DefaultsAccess::readOnly)->dictionaryForKey("debugUser"));
    // The file goes in both cases, so "theme" is lost along with the credential: keeping it would
    // take a write, which cannot succeed here.
    EXPECT_FALSE(fs::exists(suiteFile()));
  }
}

}  // namespace
}  // namespace tessary::security
