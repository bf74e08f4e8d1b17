// The program's settings: built-in defaults, then the settings file
// ($XDG_CONFIG_HOME/tessary/widget.toml), then TESSARY_* environment variables, then
// command-line values, each later source winning.
//
//   auto settings = tessary::loadSettings({.overrides = {{"app_group_root", dir}}});
//   if (!settings) { std::cerr << settings.error().text() << '\n'; return 1; }
//
// Loading is a pure function of its sources (environment access is injected); a Settings
// value is plain data. Secrets never appear in redactedDescription() or in errors.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app_group_containers.h"

namespace tessary {

// The app group the widget shares with its companion application.
inline constexpr std::string_view kWidgetAppGroup = "group.tessarysocial.quentharbol";

// The live page's port unless serve_port says otherwise.
inline constexpr int kDefaultServePort = 47520;

// Looks up one environment variable; empty when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's real environment.
Environment processEnvironment();

// $XDG_DATA_HOME or $XDG_CONFIG_HOME when set to an absolute path, else the usual folder
// under $HOME; empty when neither is known.
std::filesystem::path dataHome(const Environment& environment);
std::filesystem::path configHome(const Environment& environment);

std::filesystem::path defaultAppGroupRoot(const Environment& environment);
std::filesystem::path defaultStandardDefaultsFile(const Environment& environment);

// A widget family's size in points.
struct WidgetSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WidgetSize&, const WidgetSize&) = default;
};

// Where the values came from: the settings file looked for and whether it was there, and
// the TESSARY_* variables that were read (names only; TESSARY_CONFIG_FILE too when it named
// the file).
struct SettingsOrigin {
  std::filesystem::path file;  // empty when no file could be located
  bool fileRead = false;       // false: the file was not there
  std::vector<std::string> environmentVariables;
  std::vector<std::string> commandLineSettings;  // names given on the command line
};

struct Settings {
  std::string consumerKey;
  std::string consumerSecret;  // never printed
  std::string apiBaseAddress = "https://api.twitter.com/1.1/";
  std::string oauthBaseAddress = "https://api.twitter.com/oauth/";
  std::string serviceWebAddress = "https://twitter.com";
  std::string placeholderPictureAddress =
      "https://abs.twimg.com/sticky/default_profile_images/default_profile.png";
  std::filesystem::path appGroupRoot;
  std::vector<std::string> entitledGroups{std::string(kWidgetAppGroup)};
  std::filesystem::path standardDefaultsFile;
  std::chrono::milliseconds requestTimeLimit{30'000};
  std::chrono::milliseconds pictureTimeLimit{10'000};
  WidgetSize mediumSize{338, 158};
  WidgetSize largeSize{338, 354};
  // How often a kept timeline is replaced by a new one before its end; 0: only at its end.
  std::chrono::milliseconds reloadInterval{15 * 60'000};
  // The live page's loopback port (tessary-widget --serve); 0: any free port.
  int servePort = kDefaultServePort;
  SettingsOrigin origin;

  AppGroupConfiguration appGroupConfiguration() const { return {appGroupRoot, entitledGroups}; }

  // Every setting, one "name = value" line each, with the consumer key and secret shown only
  // as "(set)" or "(not set)".
  std::string redactedDescription() const;
};

// A settings source that could not be used. `source` names the file (with `line`), the
// environment variable or the command-line value at fault.
struct SettingsError {
  std::string source;
  int line = 0;  // 0 when the source has no lines
  std::string reason;

  // One line, e.g. "/home/a/.config/tessary/widget.toml:3: unknown setting 'api_base'".
  std::string text() const;
};

struct SettingsSources {
  // The settings file to read. Empty: $TESSARY_CONFIG_FILE, else the standard location,
  // where a missing file means "no settings". A file named explicitly must exist.
  std::filesystem::path file{};
  Environment environment = processEnvironment();
  // Command-line values by setting name ("api_base_address", "request_time_limit", ...), in
  // the order given; the apps map their flags onto these names.
  std::vector<std::pair<std::string, std::string>> overrides{};
};

// Setting names, as used in the file, in overrides and (upper-cased, with "TESSARY_") in the
// environment. Time limits and reload_interval are seconds; serve_port a number; sizes are
// "WIDTHxHEIGHT"; entitled_groups is a list (comma-separated outside the file).
std::expected<Settings, SettingsError> loadSettings(const SettingsSources& sources);

// The environment variable that sets a setting: "consumer_key" -> "TESSARY_CONSUMER_KEY".
std::string settingVariableName(std::string_view settingName);

}  // namespace tessary
