#include "settings/setting_rows.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "settings/settings_command_line.h"
#include "tests/support/scratch_folder.h"

namespace tessary {
namespace {

using testing::ScratchFolder;
using testing::writeFixture;

Environment homeAt(const std::filesystem::path& home) {
  return [home](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME")
      return home.string();
    return std::nullopt;
  };
}

// A value other than the default that each kind of row reads, given as a flag would give it.
const std::map<SettingKind, std::string> kSamples = {
    {SettingKind::text, "sample"},        {SettingKind::address, "http://127.0.0.1:9/x/"},
    {SettingKind::folder, "/sample/dir"}, {SettingKind::file, "/sample/file"},
    {SettingKind::path, "sample-out"},    {SettingKind::list, "group.sample"},
    {SettingKind::seconds, "2.5"},        {SettingKind::waitSeconds, "7.25"},
    {SettingKind::interval, "90"},        {SettingKind::port, "8080"},
    {SettingKind::size, "300x150"},       {SettingKind::scale, "1.5"},
    {SettingKind::colorScheme, "dark"},
};

bool samePlaceValue(const Settings& a, const Settings& b, const SettingPlace& place) {
  return std::visit([&](auto member) { return a.*member == b.*member; }, place);
}

// The flags a program offers, parsed from `arguments` as that program would: the parser is
// gone by the time the values are read, as in the programs.
SettingAssignments flagsGiven(FlagProgram program, std::vector<std::string> arguments) {
  SettingFlags flags;
  {
    CLI::App app;
    flags.add(app, program);
    std::ranges::reverse(arguments);  // CLI11 reads a vector from its back
    app.parse(arguments);
  }
  return flags.given();
}

// Every row with a flag: the flag and --set NAME=VALUE (where the row takes --set) give the
// same value, which is not the default; a flag-only row is unknown to --set, as to the file
// and the environment.
TEST(SettingsTable, EveryFlagAndItsSetNameGiveTheSameValue) {
  ScratchFolder home;
  const Settings defaults = *loadSettings({.environment = homeAt(home.path())});
  int flags = 0;
  for (const SettingRow& row : settingRows()) {
    if (row.flag.name.empty())
      continue;
    SCOPED_TRACE(std::string(row.name) + " / " + std::string(row.flag.name));
    ++flags;
    ASSERT_TRUE(kSamples.contains(row.kind)) << "no sample for this kind of row";
    const std::string sample = kSamples.at(row.kind);
    const SettingAssignments given =
        flagsGiven(row.flag.program, {std::string(row.flag.name), sample});
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given.front().first, row.name);
    auto byFlag = loadSettings({.environment = homeAt(home.path()), .flags = given});
    ASSERT_TRUE(byFlag) << byFlag.error().message();
    EXPECT_FALSE(samePlaceValue(*byFlag, defaults, row.place)) << "the flag changed nothing";
    EXPECT_EQ(byFlag->origin.commandLineSettings, std::vector<std::string>{std::string(row.name)});

    auto bySet = loadSettings(
        {.environment = homeAt(home.path()), .overrides = {{std::string(row.name), sample}}});
    if (row.reach == SettingReach::flagOnly) {
      ASSERT_FALSE(bySet);
      EXPECT_EQ(bySet.error().message(),
                "command-line value " + std::string(row.name) + ": unknown setting");
      continue;
    }
    ASSERT_TRUE(bySet) << bySet.error().message();
    EXPECT_TRUE(samePlaceValue(*byFlag, *bySet, row.place));
  }
  EXPECT_GE(flags, 6);
}

// The flag is the last word: it wins over --set of its row, the environment and the file.
TEST(SettingsTable, AFlagWinsOverEveryOtherSource) {
  ScratchFolder scratch;
  writeFixture(scratch / "widget.toml", "serve_port = 1111\nreload_interval = 60\n");
  const auto environment = [&scratch](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME")
      return scratch.path().string();
    if (name == "TESSARY_SERVE_PORT")
      return "2222";
    return std::nullopt;
  };
  auto settings = loadSettings({.file = scratch / "widget.toml",
                                .environment = environment,
                                .overrides = {{"serve_port", "3333"}},
                                .flags = flagsGiven(FlagProgram::widget, {"--port", "0"})});
  ASSERT_TRUE(settings) << settings.error().message();
  EXPECT_EQ(settings->servePort, 0);
  EXPECT_EQ(settings->reloadInterval, std::chrono::seconds(60));
}

// One default per knob: names and flags appear once, every default reads, a flag that is
// not given leaves the row to the other sources, and the help shows the row's own default.
TEST(SettingsTable, EachDefaultIsTheRowsAlone) {
  std::set<std::string_view> names;
  std::set<std::string_view> flagNames;
  for (const SettingRow& row : settingRows()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "a second row of this name";
    if (!row.flag.name.empty()) {
      EXPECT_TRUE(flagNames.insert(row.flag.name).second) << "a second row of this flag";
      EXPECT_NE(row.flag.program, FlagProgram::none);
      EXPECT_NE(row.secrecy, SettingSecrecy::secret) << "a secret on the command line";
    }
    if (row.reach == SettingReach::flagOnly) {
      EXPECT_FALSE(row.flag.name.empty()) << "a flag-only row without its flag";
    }
  }
  for (FlagProgram program : {FlagProgram::widget, FlagProgram::accountCommands}) {
    CLI::App app;
    SettingFlags flags;
    flags.add(app, program);
    app.parse(std::vector<std::string>{});
    EXPECT_TRUE(flags.given().empty());
    const std::string help = app.help();
    for (const SettingRow& row : settingRows()) {
      if (row.flag.program != program || !row.flag.showsDefault)
        continue;
      SCOPED_TRACE(row.name);
      const std::string shown = settingDefaultText(row, processEnvironment());
      ASSERT_FALSE(shown.empty());
      EXPECT_NE(help.find(std::string(row.flag.name) + " "), std::string::npos) << help;
      // The default ends the option's column: at the end of the line, or before its help.
      const auto at = help.find("=" + shown);
      ASSERT_NE(at, std::string::npos) << help;
      EXPECT_TRUE(std::isspace(static_cast<unsigned char>(help[at + 1 + shown.size()]))) << help;
    }
  }
  // The defaults a Settings starts from are the rows' own, and the host's knobs have theirs.
  const Settings defaults;
  EXPECT_EQ(defaults.reloadInterval, std::chrono::seconds(900));
  EXPECT_EQ(defaults.servePort, 47520);
  EXPECT_EQ(defaults.scale, 2);
  EXPECT_EQ(defaults.hostTimeLimit, std::chrono::seconds(120));
  ScratchFolder home;
  auto loaded = loadSettings({.environment = homeAt(home.path())});
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->outputFolder, home / ".local/state/tessary/widget-out");
}

TEST(SettingsCommandLine, SetValuesAreNameEqualsValue) {
  struct Case {
    const char* label;
    std::vector<std::string> items;
    SettingAssignments assignments;
    std::optional<SettingAssignmentError> error;
  };
  const Case cases[] = {
      {"none", {}, {}, std::nullopt},
      {"two, in order",
       {"serve_port=1", "api_base_address=http://a/?b=c"},
       {{"serve_port", "1"}, {"api_base_address", "http://a/?b=c"}},
       std::nullopt},
      {"an empty value", {"color_scheme="}, {{"color_scheme", ""}}, std::nullopt},
      {"no equals sign",
       {"serve_port=1", "secret-text"},
       {},
       SettingAssignmentError{1, "secret-text"}},
      {"no name", {"=value"}, {}, SettingAssignmentError{0, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto parsed = parseSettingAssignments(c.items);
    ASSERT_EQ(parsed.has_value(), !c.error);
    if (c.error) {
      EXPECT_EQ(parsed.error().index, c.error->index);
      EXPECT_EQ(parsed.error().textBeforeEquals, c.error->textBeforeEquals);
    } else {
      EXPECT_EQ(*parsed, c.assignments);
    }
  }
}

}  // namespace
}  // namespace tessary
