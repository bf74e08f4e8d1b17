// What the programs keep about the user (the group suite with the token, the response cache,
// the standard defaults, the demo's state, and the output: the manifest, the shown entry and
// the drawings, which hold the account's tweets) is readable by the user alone whatever the
// umask: files 0600, folders the programs create 0700.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "emulator/emulator.h"
#include "security_support.h"
#include "settings/settings.h"
#include "tests/support/widget_once.h"

namespace tessary::security {
namespace {

// Sets the process umask for the programs started in its lifetime.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// Every file under `root` must have `fileMode`, every folder (root included) `folderMode`.
void expectModesUnder(const fs::path& root, mode_t fileMode, mode_t folderMode) {
  ASSERT_TRUE(fs::is_directory(root)) << root;
  EXPECT_EQ(permissionsOf(root), folderMode) << root;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink())
      continue;
    const mode_t wanted = entry.is_directory() ? folderMode : fileMode;
    EXPECT_EQ(permissionsOf(entry.path()), wanted) << std::oct << entry.path();
  }
}

// The state stays in the programs' default places under the data home.
std::vector<std::string> onceArguments(const fs::path& home,
                                       const emulator::TwitterEmulator& server) {
  testing::OnceRun once = testing::onceAgainst(server, home);
  once.hostTimeLimit = "20";
  once.appGroupRoot.reset();
  once.standardDefaultsFile.reset();
  return testing::onceArguments(once);
}

fs::path containerOf(const fs::path& groups) {
  return groups / std::string(kWidgetAppGroup);
}

TEST(FileModes, PrivateFilesAreTheUsersAloneWhateverTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    TempHome home;
    emulator::EmulatorOptions options;
    options.printRequests = false;
    emulator::TwitterEmulator server(options);
    ASSERT_TRUE(server.start());
    const emulator::EmulatorCredentials credentials;
    writeText(home.path() / "inputs" / "token.txt",
              "token=" + credentials.token + "\nsecret=" + credentials.tokenSecret + "\nuserID=" +
                  server.accountId() + "\nscreenName=" + server.accountScreenName() + "\n");
    // A token file must be the user's alone, whatever the umask it was written under.
    fs::permissions(home.path() / "inputs" / "token.txt", fs::perms(0600));

    // The programs use their default places under the data home, which they create.
    const fs::path groups = home.dataHome() / "tessary" / "app-groups";
    const fs::path standard = home.dataHome() / "tessary" / "standard-defaults.json";
    ScopedUmask umask(mask);
    const ProgramRun login =
        runProgram(controlProgram(),
                   {"login", "--token-file", (home.path() / "inputs" / "token.txt").string(),
                    "--set", "api_base_address=" + server.baseAddress()},
                   home.environment(), home.captures("login"));
    ASSERT_EQ(login.status, 0) << login.err;
    const ProgramRun run = runProgram(widgetProgram(), onceArguments(home.path(), server),
                                      home.environment(), home.captures("widget"));
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(containerOf(groups) / "feed-cache.json"));

    expectModesUnder(home.dataHome() / "tessary", 0600, 0700);
    if (!fs::exists(standard)) {
      EXPECT_EQ(permissionsOf(standard.parent_path()), 0700);
    }
    // The data home itself did not exist before: the first program to need it made it.
    EXPECT_EQ(permissionsOf(home.dataHome()), 0700);
    expectModesUnder(home.path() / "out", 0600, 0700);

    // Without --out the output goes under the state home, which did not exist either.
    std::vector<std::string> arguments = onceArguments(home.path(), server);
    const auto out = std::ranges::find(arguments, "--out");
    ASSERT_NE(out, arguments.end());
    arguments.erase(out, out + 2);
    const ProgramRun byDefault =
        runProgram(widgetProgram(), arguments, home.environment(), home.captures("default-out"));
    ASSERT_EQ(byDefault.status, 0) << byDefault.err;
    ASSERT_TRUE(fs::exists(home.path() / "state" / "tessary" / "widget-out" / "manifest.json"));
    expectModesUnder(home.path() / "state", 0600, 0700);
  }
}

// Files an earlier version (or the user) left open to others are private after the next save.
TEST(FileModes, ASaveNarrowsAFileLeftOpenToOthers) {
  TempHome home;
  emulator::EmulatorOptions options;
  options.printRequests = false;
  emulator::TwitterEmulator server(options);
  ASSERT_TRUE(server.start());
  const emulator::EmulatorCredentials credentials;
  const fs::path groups = home.dataHome() / "tessary" / "app-groups";
  const fs::path suite =
      containerOf(groups) / "Library" / "Preferences" / (std::string(kWidgetAppGroup) + ".json");
  const fs::path cache = containerOf(groups) / "feed-cache.json";
  writeText(suite, "{}");
  writeText(cache, "{\"dict\":[]}");
  fs::permissions(suite, fs::perms(0644));
  fs::permissions(cache, fs::perms(0666));
  writeText(home.path() / "inputs" / "token.txt",
            "token=" + credentials.token + "\nsecret=" + credentials.tokenSecret + "\nuserID=" +
                server.accountId() + "\nscreenName=" + server.accountScreenName() + "\n");
  fs::permissions(home.path() / "inputs" / "token.txt", fs::perms(0600));

  const ProgramRun login =
      runProgram(controlProgram(),
                 {"login", "--token-file", (home.path() / "inputs" / "token.txt").string(), "--set",
                  "api_base_address=" + server.baseAddress()},
                 home.environment(), home.captures("login"));
  ASSERT_EQ(login.status, 0) << login.err;
  EXPECT_EQ(permissionsOf(suite), 0600);
  const ProgramRun run = runProgram(widgetProgram(), onceArguments(home.path(), server),
                                    home.environment(), home.captures("widget"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(permissionsOf(cache), 0600);
}

// An output folder an earlier version made open to others (0755, its files 0644) is the
// user's alone once a host starts in it, stale drawings included; a link in it is left alone.
TEST(FileModes, AnOutputFolderLeftOpenIsNarrowedOnStart) {
  TempHome home;
  const ScopedUmask umask(022);
  const fs::path out = home.path() / "out";
  writeText(out / "manifest.json", "{}");
  writeText(out / "snapshot-0-systemLarge-old.png", "old");
  writeText(home.path() / "elsewhere.txt", "not the widget's");
  fs::permissions(home.path() / "elsewhere.txt", fs::perms(0644));
  fs::create_symlink(home.path() / "elsewhere.txt", out / "link.txt");
  fs::permissions(out, fs::perms(0755));
  fs::permissions(out / "manifest.json", fs::perms(0644));
  fs::permissions(out / "snapshot-0-systemLarge-old.png", fs::perms(0666));
  const ProgramRun run = runProgram(widgetProgram(),
                                    {"--demo", "--state", (home.path() / "state").string(), "--out",
                                     out.string(), "--scale", "1"},
                                    home.environment(), home.captures("run"));
  ASSERT_EQ(run.status, 0) << run.err;
  expectModesUnder(out, 0600, 0700);
  EXPECT_EQ(permissionsOf(home.path() / "elsewhere.txt"), 0644);
}

TEST(FileModes, TheDemoStateIsPrivate) {
  TempHome home;
  const ScopedUmask umask(022);
  const fs::path state = home.path() / "state";
  const ProgramRun run = runProgram(widgetProgram(),
                                    {"--demo", "--state", state.string(), "--out",
                                     (home.path() / "out").string(), "--scale", "1"},
                                    home.environment(), home.captures("run"));
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(containerOf(state / "app-groups") / "feed-cache.json"));
  expectModesUnder(state, 0600, 0700);
  expectModesUnder(home.path() / "out", 0600, 0700);
}

}  // namespace
}  // namespace tessary::security
