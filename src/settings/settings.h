// The app's settings: built-in defaults, then the settings file
// ($XDG_CONFIG_HOME/tessary/widget.toml), then TESSARY_* environment variables, then
// command-line values (--set, then the flags that are other names for settings), each later
// source winning. One table (settings.cpp, described in setting_rows.h) names every setting
// and every knob of the programs' command lines with its kind, its one default, its secrecy,
// its place in Settings and its flag; reading, checking, the flags and the redacted
// description all follow it.
//
//   auto settings = tessary::loadSettings({.overrides = {{"app_group_root", dir}}});
//   if (!settings) { std::cerr << settings.error().message() << '\n'; return 1; }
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

#include "base/files.h"
#include "base/size_points.h"
#include "platform/app_group_containers.h"

namespace tessary {

// The app group the widget shares with its companion application; also the name of the
// shared defaults suite and the home of the response cache.
inline constexpr std::string_view kWidgetAppGroup = "group.tessarysocial.quentharbol";

// The most bytes a settings file may hold (a real one is well under a kilobyte), and the
// most parts a dotted key or a table's name may have (the longest setting's name has one).
inline constexpr ReadBound kSettingsFileBound{"a settings file", 256u << 10};
inline constexpr std::size_t kSettingsKeyDepthBound = 16;

// Looks up one environment variable; empty when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's real environment.
Environment processEnvironment();

// $XDG_DATA_HOME or $XDG_CONFIG_HOME when set to an absolute path, else the usual folder
// under $HOME; empty when neither is known.
std::filesystem::path dataHome(const Environment& environment);
std::filesystem::path configHome(const Environment& environment);

std::filesystem::path defaultAppGroupRoot(const Environment& environment);
// Where the host writes without --out: $XDG_STATE_HOME/tessary/widget-out (absolute only),
// else ~/.local/state/tessary/widget-out, else ./widget-out with no home folder at all.
std::filesystem::path defaultOutputFolder(const Environment& environment);
std::filesystem::path defaultStandardDefaultsFile(const Environment& environment);
// $XDG_STATE_HOME/tessary (absolute only), else ~/.local/state/tessary; empty when unknown.
std::filesystem::path stateFolder(const Environment& environment);

// Where the values came from: the settings file looked for and whether it was there, and
// the TESSARY_* variables that were read (names only; TESSARY_CONFIG_FILE too when it named
// the file).
struct SettingsOrigin {
  std::filesystem::path file;  // empty when no file could be located
  bool fileRead = false;       // false: the file was not there
  std::vector<std::string> environmentVariables;
  std::vector<std::string> commandLineSettings;  // names given on the command line
};

// Every member but `origin` has its row in the settings table, which also holds its
// default: a default-constructed Settings carries those defaults.
struct Settings {
  Settings();

  std::string consumerKey;
  std::string consumerSecret;  // never printed
  std::string apiBaseAddress;
  std::string oauthBaseAddress;
  std::string serviceWebAddress;
  std::string placeholderPictureAddress;
  std::filesystem::path appGroupRoot;  // loadSettings: under dataHome() unless set
  std::vector<std::string> entitledGroups;
  std::filesystem::path standardDefaultsFile;  // loadSettings: under dataHome() unless set
  std::chrono::milliseconds requestTimeLimit{};
  std::chrono::milliseconds pictureTimeLimit{};
  // The widget sizes when the settings name them; nothing: the host's own.
  std::optional<SizePoints> mediumSize;
  std::optional<SizePoints> largeSize;
  // How often a kept timeline is replaced by a new one before its end; 0: only at its end.
  std::chrono::milliseconds reloadInterval{};
  // The live page's loopback port (tessary-widget --serve); 0: any free port.
  int servePort = 0;
  // The desktop windows (tessary-widget --desktop): the families shown, the window type the
  // window manager is told ("dock", "desktop" or "normal"), the corner and margins they stand
  // from ("top-right 24 48": points), and the colour scheme when the desktop names none.
  std::vector<std::string> desktopFamilies;
  std::string desktopWindowType;
  std::string desktopPosition;
  // The output the layer surfaces stand on (a Wayland compositor's name for it, "DP-1"); empty:
  // the compositor's choice.
  std::string desktopOutput;
  std::string colorScheme;
  // The widget host's own knobs, given on its command line only (--out, --scale,
  // --host-time-limit): the folder it writes to, pixels per point, and how long it waits for
  // each answer of the widget.
  std::filesystem::path outputFolder;  // loadSettings: under the state folder unless set
  double scale = 0;
  std::chrono::milliseconds hostTimeLimit{};
  SettingsOrigin origin;

  AppGroupConfiguration appGroupConfiguration() const { return {appGroupRoot, entitledGroups}; }

  // Every setting, one "name = value" line each in the table's order, with the secret ones
  // (the consumer key and secret) shown only as "(set)" or "(not set)".
  std::string redactedDescription() const;
};

// A settings source that could not be used. `source` names the file (with `line`), the
// environment variable or the command-line value at fault.
struct SettingsError {
  std::string source;
  int line = 0;  // 0 when the source has no lines
  std::string reason;

  // One line, e.g. "/home/a/.config/tessary/widget.toml:3: unknown setting 'api_base'".
  std::string message() const;
};

struct SettingsSources {
  // The settings file to read. Empty: $TESSARY_CONFIG_FILE, else the standard location,
  // where a missing file means "no settings". A file named explicitly must exist.
  std::filesystem::path file{};
  Environment environment = processEnvironment();
  // Command-line values by setting name ("api_base_address", "request_time_limit", ...), in
  // the order given; the apps map their flags onto these names.
  std::vector<std::pair<std::string, std::string>> overrides{};
  // Values of the flags that are other names for settings (settings_command_line.h), by
  // setting name; they win over `overrides`.
  std::vector<std::pair<std::string, std::string>> flags{};
};

// Setting names, as used in the file, in overrides and (upper-cased, with "TESSARY_") in the
// environment. Time limits and reload_interval are seconds; serve_port a number; sizes are
// "WIDTHxHEIGHT"; entitled_groups is a list (comma-separated outside the file). A row that
// only a flag gives (output_folder, scale, host_time_limit) is unknown to the other sources.
std::expected<Settings, SettingsError> loadSettings(const SettingsSources& sources);

// The environment variable that sets a setting: "consumer_key" -> "TESSARY_CONSUMER_KEY".
std::string settingVariableName(std::string_view settingName);

}  // namespace tessary
