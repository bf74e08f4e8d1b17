/*
 * Feeds loadSettings() made-up sources and checks the values, the recorded origin or the refusal
 * that comes out. Most tests are tables in which a row gives a settings file, a map of environment
 * variables or command-line values, and one load combines them. The order of strength runs from
 * the defaults through the file and the environment to the command line. fakeEnvironment() takes
 * the place of the process's own variables, so the machine's HOME and XDG folders do not decide a
 * result. The last tests skip loading and check the text that describes a Settings without showing
 * its credentials.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "settings/setting_rows.h"
#include "tests/support/scratch_folder.h"

namespace tessary {
namespace {

using testing::ScratchFolder;
using testing::writeFixture;

// The map is moved into the returned function, which therefore stays usable after the argument is
// gone. A name missing from the map gives nullopt, while a variable set to an empty text gives
// that text, so a test can tell unset from empty.
Environment fakeEnvironment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end())
      return std::nullopt;
    return found->second;
  };
}

TEST(Settings, DefaultsWithoutAnySource) {
  ScratchFolder home;
  // HOME is the one variable given, because the default folders are built from it and a load
  // without it fails. No file is named and the scratch folder is new, so the values below come
  // from the defaults.
  auto settings = loadSettings({.environment = fakeEnvironment({{"HOME", home.path()}})});
  ASSERT_TRUE(settings.has_value()) << settings.error().message();
  EXPECT_EQ(settings->consumerKey, "");
  EXPECT_EQ(settings->consumerSecret, "");
  EXPECT_EQ(settings->apiBaseAddress, "https://api.twitter.com/1.1/");
  EXPECT_EQ(settings->oauthBaseAddress, "https://api.twitter.com/oauth/");
  EXPECT_EQ(settings->serviceWebAddress, "https://twitter.com");
  EXPECT_TRUE(settings->placeholderPictureAddress.starts_with("https://"));
  // XDG_DATA_HOME is not set here, so the data folder falls back to .local/share under HOME.
  EXPECT_EQ(settings->appGroupRoot, home / ".local/share/tessary/app-groups");
  EXPECT_EQ(settings->standardDefaultsFile, home / ".local/share/tessary/standard-defaults.json");
  EXPECT_EQ(settings->entitledGroups, std::vector<std::string>{"group.tessarysocial.quentharbol"});
  EXPECT_EQ(settings->requestTimeLimit, std::chrono::seconds(30));
  EXPECT_EQ(settings->pictureTimeLimit, std::chrono::seconds(10));
  // The sizes are the host's own unless the settings name them.
  EXPECT_EQ(settings->mediumSize, std::nullopt);
  EXPECT_EQ(settings->largeSize, std::nullopt);
}

TEST(Settings, TheLivePagesPortAndTheReloadInterval) {
  ScratchFolder home;
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> overrides;
    // When this is false the load must fail, and the port and interval of the row are not looked
    // at.
    bool ok;
    int port;
    std::chrono::milliseconds interval;
  };
  // The refused rows sit just outside the limits: 65536 is one past the highest port, and 86401 is
  // one second more than the 86400 of a day. Zero is accepted for both settings. A port must be
  // whole, but an interval may have a fraction: "90.5" seconds becomes 90500 milliseconds.
  const Case cases[] = {
      {"defaults", {}, true, 47520, std::chrono::minutes(15)},
      {"any free port", {{"serve_port", "0"}}, true, 0, std::chrono::minutes(15)},
      {"a port", {{"serve_port", "8080"}}, true, 8080, std::chrono::minutes(15)},
      {"0: only at the end", {{"reload_interval", "0"}}, true, 47520, std::chrono::milliseconds(0)},
      {"seconds", {{"reload_interval", "90.5"}}, true, 47520, std::chrono::milliseconds(90'500)},
      {"a port too large", {{"serve_port", "65536"}}, false, 0, {}},
      {"a port with a fraction", {{"serve_port", "80.5"}}, false, 0, {}},
      {"a negative port", {{"serve_port", "-1"}}, false, 0, {}},
      {"a negative interval", {{"reload_interval", "-1"}}, false, 0, {}},
      {"an interval past a day", {{"reload_interval", "86401"}}, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto settings = loadSettings(
        {.environment = fakeEnvironment({{"HOME", home.path()}}), .overrides = c.overrides});
    // ASSERT ends the whole test on a mismatch, so the rows after it do not run. It has to come
    // before the values are read, since a result that holds an error has no settings to look into.
    ASSERT_EQ(settings.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(settings->servePort, c.port);
      // chrono compares durations by length and not by unit, so the 15 minutes of a row match
      // whatever unit the setting is kept in.
      EXPECT_EQ(settings->reloadInterval, c.interval);
    }
  }
}

TEST(Settings, FoldersFollowTheXdgVariables) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> environment;
    std::filesystem::path appGroupRoot;
  };
  // A data home that is empty or relative counts as not set, and the folder under HOME is used
  // instead. The test creates neither /h nor /d: what is checked is the path that was worked out,
  // not a folder on the disk.
  const Case cases[] = {
      {"data home set", {{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}}, "/d/tessary/app-groups"},
      {"data home empty",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", ""}},
       "/h/.local/share/tessary/app-groups"},
      {"relative data home is ignored",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}},
       "/h/.local/share/tessary/app-groups"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto settings = loadSettings({.environment = fakeEnvironment(c.environment)});
    ASSERT_TRUE(settings.has_value()) << settings.error().message();
    EXPECT_EQ(settings->appGroupRoot, c.appGroupRoot);
  }
  // With neither HOME nor a data home there is nothing to build the folders from. The load must
  // then fail and name the missing variable instead of falling back to some other place.
  auto homeless = loadSettings({.environment = fakeEnvironment({})});
  ASSERT_FALSE(homeless.has_value());
  EXPECT_NE(homeless.error().message().find("HOME"), std::string::npos);
}

// Strength is decided setting by setting, not source by source: a stronger source replaces the
// values it names and leaves the others to the weaker ones.
TEST(Settings, LaterSourcesWin) {
  ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "config" / "tessary");
  // The file is written once and shared by the rows. No load names it; it is found through
  // XDG_CONFIG_HOME, which each row points at the config folder.
  writeFixture(scratch / "config" / "tessary" / "widget.toml", R"(
api_base_address = "http://127.0.0.1:1/from-file/"
service_web_address = "https://file.example"
request_time_limit = 5
picture_time_limit = 2.5
entitled_groups = ["group.a", "group.b"]
medium_size = "300x150"
)");
  struct Case {
    const char* label;
    std::map<std::string, std::string> environment;
    std::vector<std::pair<std::string, std::string>> overrides;
    std::string apiBaseAddress;
    std::chrono::milliseconds requestTimeLimit;
    std::vector<std::string> entitledGroups;
  };
  // The last row mixes three sources. Its address is in all of them and the command line's wins,
  // its time limit of "0.25" seconds becomes 250 milliseconds, and its groups come from the file.
  // A list is an array in the file but one text in the environment, where "group.c, group.d" is
  // split at the comma and loses the space.
  const Case cases[] = {
      {"file over defaults",
       {},
       {},
       "http://127.0.0.1:1/from-file/",
       std::chrono::seconds(5),
       {"group.a", "group.b"}},
      {"environment over file",
       {{"TESSARY_API_BASE_ADDRESS", "http://127.0.0.1:2/from-env/"},
        {"TESSARY_REQUEST_TIME_LIMIT", "7"},
        {"TESSARY_ENTITLED_GROUPS", "group.c, group.d"}},
       {},
       "http://127.0.0.1:2/from-env/",
       std::chrono::seconds(7),
       {"group.c", "group.d"}},
      {"flags over environment",
       {{"TESSARY_API_BASE_ADDRESS", "http://127.0.0.1:2/from-env/"}},
       {{"api_base_address", "http://127.0.0.1:3/from-flag/"}, {"request_time_limit", "0.25"}},
       "http://127.0.0.1:3/from-flag/",
       std::chrono::milliseconds(250),
       {"group.a", "group.b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The rows are const, so the variables that depend on the scratch folder are added to a copy.
    auto environment = c.environment;
    environment["HOME"] = scratch.path();
    environment["XDG_CONFIG_HOME"] = scratch / "config";
    auto settings =
        loadSettings({.environment = fakeEnvironment(environment), .overrides = c.overrides});
    ASSERT_TRUE(settings.has_value()) << settings.error().message();
    EXPECT_EQ(settings->apiBaseAddress, c.apiBaseAddress);
    EXPECT_EQ(settings->requestTimeLimit, c.requestTimeLimit);
    EXPECT_EQ(settings->entitledGroups, c.entitledGroups);
    // Untouched by the later sources: still the file's values.
    EXPECT_EQ(settings->serviceWebAddress, "https://file.example");
    // The file's 2.5 seconds keep their fraction and become 2500 milliseconds.
    EXPECT_EQ(settings->pictureTimeLimit, std::chrono::milliseconds(2500));
    // The extra parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(settings->mediumSize, (SizePoints{300, 150}));
  }
}

// Each row spoils one source and expects a refusal. The message has to start with the place at
// fault, while the reason may stand anywhere after it.
TEST(Settings, AnUnusableSourceIsAnErrorNamingWhereAndWhy) {
  ScratchFolder scratch;
  const auto file = scratch / "widget.toml";
  struct Case {
    const char* label;
    // Nothing here means that the file is not written at all, which is how the row for a missing
    // named file is made.
    std::optional<std::string> fileText;
    std::map<std::string, std::string> environment;
    std::vector<std::pair<std::string, std::string>> overrides;
    std::string expectedStart;  // source and line
    std::string reasonPart;
  };
  const Case cases[] = {
      {"syntax error",
       "consumer_key = \"k\"\n\napi_base_address = \"unterminated\n",
       {},
       {},
       file.string() + ":3: ",
       ""},
      {"unknown setting",
       "request_time_limit = 3\napi_base = \"x\"\n",
       {},
       {},
       file.string() + ":2: ",
       "unknown setting 'api_base'"},
      {"wrong kind",
       "\n\n\nrequest_time_limit = \"soon\"\n",
       {},
       {},
       file.string() + ":4: ",
       "seconds"},
      {"a table is not a setting",
       "[widget]\nsize = 1\n",
       {},
       {},
       file.string() + ":1: ",
       "widget"},
      {"bad size", "large_size = \"338 by 354\"\n", {}, {}, file.string() + ":1: ", "WIDTHxHEIGHT"},
      {"not a web address",
       "service_web_address = \"twitter.com\"\n",
       {},
       {},
       file.string() + ":1: ",
       "https://"},
      {"zero time limit", "picture_time_limit = 0\n", {}, {}, file.string() + ":1: ", "seconds"},
      {"group with a slash",
       "entitled_groups = [\"../x\"]\n",
       {},
       {},
       file.string() + ":1: ",
       "../x"},
      {"named file missing", std::nullopt, {}, {}, file.string() + ": ", "No such file"},
      {"bad environment value",
       "",
       {{"TESSARY_MEDIUM_SIZE", "wide"}},
       {},
       "environment variable TESSARY_MEDIUM_SIZE: ",
       "WIDTHxHEIGHT"},
      {"unknown flag name", "", {}, {{"colour", "red"}}, "command-line value colour: ", "unknown"},
      // A secret that holds '=', given without its name: its start is not repeated.
      {"a name that reads as no setting's",
       "",
       {},
       {{"Cs3cr3t+Zebra/Key", "rest"}},
       "command-line value (not shown): ",
       "unknown setting"},
      {"secret given twice in one source",
       "",
       {{"TESSARY_CONSUMER_SECRET", "x"}, {"TESSARY_CONSUMER_SECRET_FILE", "/nonexistent"}},
       {},
       "environment: ",
       "not both"},
      // Every user of the machine can read a command line in /proc.
      {"a secret on the command line",
       "",
       {},
       {{"consumer_secret", "x"}},
       "command-line value consumer_secret: ",
       "use consumer_secret_file or TESSARY_CONSUMER_SECRET"},
      {"secret given twice in the file",
       "consumer_secret = \"x\"\nconsumer_secret_file = \"/nonexistent\"\n",
       {},
       {},
       file.string() + ": ",
       "give consumer_secret or consumer_secret_file, not both"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The rows share one path. Without this, the row for the missing file would find the one
    // written by the row before it.
    std::filesystem::remove(file);
    if (c.fileText)
      writeFixture(file, *c.fileText);
    auto environment = c.environment;
    environment["HOME"] = scratch.path();
    auto settings = loadSettings(
        {.file = file, .environment = fakeEnvironment(environment), .overrides = c.overrides});
    // The check stops the test before error() is read, because a result that holds settings has no
    // error to ask for.
    ASSERT_FALSE(settings.has_value());
    const std::string text = settings.error().message();
    EXPECT_TRUE(text.starts_with(c.expectedStart)) << text;
    EXPECT_NE(text.find(c.reasonPart), std::string::npos) << text;
  }
}

// The sign-in's address is read like every other setting, and the settings record where
// their values came from (names only) for `tessaryctl status`.
TEST(Settings, TheOAuthAddressIsReadFromEverySourceAndTheOriginIsKept) {
  ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "config" / "tessary");
  const std::filesystem::path file = scratch / "config" / "tessary" / "widget.toml";
  writeFixture(file, "oauth_base_address = \"http://127.0.0.1:1/oauth/\"\n");
  struct Case {
    const char* label;
    std::map<std::string, std::string> environment;
    std::vector<std::pair<std::string, std::string>> overrides;
    std::string oauthBaseAddress;
    std::vector<std::string> variables;
    std::vector<std::string> commandLine;
  };
  // The origin lists what was given, not what won: in the last row the variable loses to the
  // command line and is still recorded. The variables stand here in alphabetical order because the
  // test sorts the recorded ones before it compares them.
  const Case cases[] = {
      {"file", {}, {}, "http://127.0.0.1:1/oauth/", {}, {}},
      {"environment",
       {{"TESSARY_OAUTH_BASE_ADDRESS", "http://127.0.0.1:2/oauth/"},
        {"TESSARY_CONSUMER_SECRET", "s"}},
       {},
       "http://127.0.0.1:2/oauth/",
       {"TESSARY_CONSUMER_SECRET", "TESSARY_OAUTH_BASE_ADDRESS"},
       {}},
      {"command line",
       {{"TESSARY_OAUTH_BASE_ADDRESS", "http://127.0.0.1:2/oauth/"}},
       {{"oauth_base_address", "http://127.0.0.1:3/oauth/"}},
       "http://127.0.0.1:3/oauth/",
       {"TESSARY_OAUTH_BASE_ADDRESS"},
       {"oauth_base_address"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto environment = c.environment;
    environment["HOME"] = scratch.path();
    environment["XDG_CONFIG_HOME"] = scratch / "config";
    auto settings =
        loadSettings({.environment = fakeEnvironment(environment), .overrides = c.overrides});
    ASSERT_TRUE(settings.has_value()) << settings.error().message();
    EXPECT_EQ(settings->oauthBaseAddress, c.oauthBaseAddress);
    // No file is named in the sources, so this also checks that the standard place was worked out
    // from XDG_CONFIG_HOME.
    EXPECT_EQ(settings->origin.file, file);
    EXPECT_TRUE(settings->origin.fileRead);
    // A copy is sorted, so the test does not depend on the order in which the variables were
    // recorded.
    auto variables = settings->origin.environmentVariables;
    std::ranges::sort(variables);
    EXPECT_EQ(variables, c.variables);
    EXPECT_EQ(settings->origin.commandLineSettings, c.commandLine);
  }
  // XDG_CONFIG_HOME is left out here, so the file written above is not at the place searched and
  // the refused address is the only one given. An address with a scheme other than http or https
  // is refused, and the message names the setting without repeating the value.
  auto refused = loadSettings({.environment = fakeEnvironment({{"HOME", scratch.path()}}),
                               .overrides = {{"oauth_base_address", "ftp://127.0.0.1/oauth/"}}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "command-line value oauth_base_address: expected an http:// or https:// address");
}

// Seconds, scales and ports are all read as numbers; text that is no number is refused in
// the words of the setting's own kind, not as seconds.
TEST(Settings, TextThatIsNoNumberIsRefusedInTheWordsOfItsKind) {
  ScratchFolder scratch;
  struct Case {
    const char* name;
    // Decides which list of the sources receives the value, and so whether the message is expected
    // to name the flag or the setting.
    bool flagOnly;  // given by a flag alone
    const char* complaint;
  };
  const Case cases[] = {
      {"request_time_limit", false, "expected a number of seconds"},
      {"reload_interval", false, "expected a number of seconds"},
      {"host_time_limit", true, "expected a number of seconds"},
      {"scale", true, "expected a number of pixels per point between 0.5 and 8"},
      {"serve_port", false, "expected a port number between 0 and 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The conditional below picks one of the two lists themselves and not a copy, so the value
    // lands in the sources that are loaded. This needs both lists to have the same type.
    SettingsSources sources{.environment = fakeEnvironment({{"HOME", scratch.path()}})};
    (c.flagOnly ? sources.flags : sources.overrides).emplace_back(c.name, "soon");
    auto refused = loadSettings(sources);
    ASSERT_FALSE(refused.has_value());
    const std::string& message = refused.error().message();
    // A flag's value is named by the flag that was typed, a --set value by its setting.
    const std::string source =
        c.flagOnly ? std::string(findSettingRow(c.name)->flag.name) : std::string(c.name);
    // Only the end is compared, which leaves the words in front of the source's name open.
    // findSettingRow() is followed without a check, so a flag-only name in the table above must
    // belong to a row that exists.
    EXPECT_TRUE(message.ends_with(source + ": " + c.complaint)) << message;
  }
}

// A file looked for at the standard place may be absent, but one that was named may not: the table
// of unusable sources expects "No such file" for that. Here the load succeeds, and fileRead is
// what tells that no file took part.
TEST(Settings, MissingFileAtTheStandardPlaceIsNoError) {
  ScratchFolder scratch;
  auto settings = loadSettings(
      {.environment = fakeEnvironment({{"HOME", scratch.path()}, {"XDG_CONFIG_HOME", "/nope"}})});
  EXPECT_TRUE(settings.has_value());
  EXPECT_FALSE(settings->origin.fileRead);
}

// A settings file that holds the secret itself is refused like a secret file others can read;
// one without a secret row may be read by others (it names addresses, not secrets).
TEST(Settings, AFileHoldingTheSecretMustBeTheUsersAlone) {
  struct Case {
    const char* label;
    std::string text;
    std::filesystem::perms mode;
    bool taken;
  };
  using std::filesystem::perms;
  const std::string secret = "consumer_secret = \"file-secret-value\"\n";
  const std::string other = "consumer_key = \"key\"\n";
  // Read permission for the group is already enough for a refusal, as 0640 shows. The mode matters
  // only when the text holds the secret itself: the same 0644 is refused with it and accepted
  // without it.
  const Case cases[] = {
      {"the secret, 0600", other + secret, perms(0600), true},
      {"the secret, 0400", secret, perms(0400), true},
      {"the secret, readable by all", other + secret, perms(0644), false},
      {"the secret, readable by the group", secret, perms(0640), false},
      {"no secret, readable by all", other, perms(0644), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row gets its own folder, since a file left at 0400 by one row could not normally be
    // written over by the next.
    ScratchFolder scratch;
    writeFixture(scratch / "widget.toml", c.text);
    // The mode is set outright after writing, so the umask of whoever runs the test has no say in
    // it.
    std::filesystem::permissions(scratch / "widget.toml", c.mode);
    auto settings = loadSettings({.file = scratch / "widget.toml",
                                  .environment = fakeEnvironment({{"HOME", scratch.path()}})});
    if (c.taken) {
      EXPECT_TRUE(settings.has_value()) << settings.error().message();
      continue;
    }
    ASSERT_FALSE(settings.has_value());
    // The message names the line of the secret: 1 when the text starts with it, 2 when the
    // consumer_key line comes first.
    const int line = c.text.starts_with("consumer_secret") ? 1 : 2;
    EXPECT_EQ(settings.error().message(),
              (scratch / "widget.toml").string() + ":" + std::to_string(line) +
                  ": it holds consumer_secret, and other users can read it (chmod 600 it)");
    EXPECT_EQ(settings.error().message().find("file-secret-value"), std::string::npos);
  }
}

TEST(Settings, TheConsumerSecretMayComeFromAFile) {
  ScratchFolder scratch;
  // The spaces in front and the line break at the end are not part of the secret: the rows expect
  // "file-secret-value" alone.
  writeFixture(scratch / "secret", "  file-secret-value\n");
  writeFixture(scratch / "empty-secret", "\n");
  writeFixture(scratch / "open-secret", "file-secret-value\n");
  // This is mode 0600. The open secret gets read permission for others on top, which makes it 0604
  // and is the only reason for its refusal, since its text is usable.
  const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  std::filesystem::permissions(scratch / "secret", ownerOnly);
  std::filesystem::permissions(scratch / "empty-secret", ownerOnly);
  std::filesystem::permissions(scratch / "open-secret",
                               ownerOnly | std::filesystem::perms::others_read);
  const std::string secretFile = (scratch / "secret").string();
  struct Case {
    const char* label;
    std::string fileText;
    std::map<std::string, std::string> environment;
    std::optional<std::string> secret;  // empty: an error is expected
  };
  // The third row gives both a secret file and a value, but in two different sources. That is not
  // the contradiction refused as "not both", which concerns a single source: the environment is
  // stronger, so its value is used.
  const Case cases[] = {
      {"from the settings file",
       "consumer_secret_file = \"" + secretFile + "\"\n",
       {},
       "file-secret-value"},
      {"from the environment",
       "",
       {{"TESSARY_CONSUMER_SECRET_FILE", secretFile}},
       "file-secret-value"},
      {"environment value over the file's secret file",
       "consumer_secret_file = \"" + secretFile + "\"\n",
       {{"TESSARY_CONSUMER_SECRET", "env-secret-value"}},
       "env-secret-value"},
      {"empty secret file",
       "consumer_secret_file = \"" + (scratch / "empty-secret").string() + "\"\n",
       {},
       std::nullopt},
      {"missing secret file", "consumer_secret_file = \"/nonexistent/secret\"\n", {}, std::nullopt},
      // As ssh refuses a private key that others can read.
      {"a secret file others can read",
       "consumer_secret_file = \"" + (scratch / "open-secret").string() + "\"\n",
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The settings file is written anew for each row. It holds the path of the secret and not the
    // secret itself, so its mode is left as it was written.
    writeFixture(scratch / "widget.toml", c.fileText);
    auto environment = c.environment;
    environment["HOME"] = scratch.path();
    auto settings = loadSettings(
        {.file = scratch / "widget.toml", .environment = fakeEnvironment(environment)});
    if (c.secret) {
      ASSERT_TRUE(settings.has_value()) << settings.error().message();
      EXPECT_EQ(settings->consumerSecret, *c.secret);
    } else {
      ASSERT_FALSE(settings.has_value());
      // This counts most for the open secret, whose file really holds this text: the refusal must
      // not repeat what was in it.
      EXPECT_EQ(settings.error().message().find("file-secret-value"), std::string::npos);
    }
  }
}

// Every setting has its line, its default read from the table, and the sizes the settings
// leave to the host say so.
TEST(Settings, TheRedactedDescriptionOfTheDefaults) {
  // The whole text is compared, so a new setting, a changed default or another order has to be
  // carried over here. The Settings was not loaded, which is why the two places built from HOME
  // are blank. The settings given by a flag alone, scale and host_time_limit, have no line.
  EXPECT_EQ(Settings().redactedDescription(),
            "consumer_key = (not set)\n"
            "consumer_secret = (not set)\n"
            "api_base_address = https://api.twitter.com/1.1/\n"
            "oauth_base_address = https://api.twitter.com/oauth/\n"
            "service_web_address = https://twitter.com\n"
            "placeholder_picture_address = "
            "https://abs.twimg.com/sticky/default_profile_images/default_profile.png\n"
            "app_group_root = \n"
            "entitled_groups = group.tessarysocial.quentharbol\n"
            "standard_defaults_file = \n"
            "request_time_limit = 30 s\n"
            "picture_time_limit = 10 s\n"
            "medium_size = (the host's)\n"
            "large_size = (the host's)\n"
            "reload_interval = 900 s\n"
            "serve_port = 47520\n"
            "desktop_families = systemMedium, systemLarge\n"
            "desktop_window_type = dock\n"
            "desktop_position = top-right 24 48\n"
            "desktop_output = \n"
            "color_scheme = \n");
}

TEST(Settings, TheRedactedDescriptionNeverShowsTheConsumerCredentials) {
  Settings settings;
  // Both credentials share the ending "visible-nowhere", so one search finds a leak of either.
  settings.consumerKey = "ck-visible-nowhere";
  settings.consumerSecret = "cs-visible-nowhere";
  settings.appGroupRoot = "/groups";
  settings.mediumSize = SizePoints{300, 150};
  const std::string text = settings.redactedDescription();
  EXPECT_EQ(text.find("visible-nowhere"), std::string::npos);
  EXPECT_NE(text.find("consumer_key = (set)\n"), std::string::npos);
  EXPECT_NE(text.find("consumer_secret = (set)\n"), std::string::npos);
  // The searched texts run up to the line break, so a longer value that merely starts the same way
  // does not match.
  EXPECT_NE(text.find("app_group_root = /groups\n"), std::string::npos);
  EXPECT_NE(text.find("request_time_limit = 30 s\n"), std::string::npos);
  EXPECT_NE(text.find("medium_size = 300x150\n"), std::string::npos);

  // An emptied secret must read as not set again: the description depends on whether there is a
  // text, not on whether one was ever assigned.
  settings.consumerSecret.clear();
  EXPECT_NE(settings.redactedDescription().find("consumer_secret = (not set)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tessary
