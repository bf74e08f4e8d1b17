// The settings table itself, for the units that follow it: reading the sources
// (settings.cpp), the command line's flags (settings_command_line.cpp) and the tests that
// check every row. A row names a setting once: its kind, its one default, its secrecy, where
// its value lives in Settings, which sources may give it and the command-line flag that is
// another name for it.
//
//   for (const SettingRow& row : settingRows()) if (!row.flag.name.empty()) offer(row.flag);
//
// Constant data; any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/size_points.h"
#include "settings/settings.h"

namespace tessary {

// How a setting's text reads, and so what it may hold.
enum class SettingKind {
  text,         // any text
  address,      // an http:// or https:// address
  folder,       // a path, made absolute
  file,         // a path, made absolute
  path,         // a path, kept as given (the host names it in its lines as the user wrote it)
  secretFile,   // a path to a file whose trimmed text is the value
  list,         // app-group identifiers
  seconds,      // a time limit: 0.001 to 86400 seconds
  waitSeconds,  // any positive number of seconds, whole milliseconds (the host's own wait)
  interval,     // 0 (off) to 86400 seconds
  port,         // 0 to 65535
  size,         // WIDTHxHEIGHT
  scale,        // pixels per point, 0.5 to 8
  colorScheme,  // light or dark (any case on the command line)
  windowType,   // dock, desktop or normal
  position,     // a corner and two margins in points: "top-right 24 48"
  families,     // systemMedium, systemLarge or both
};

// How a setting's value may be shown and given.
enum class SettingSecrecy {
  none,
  hidden,  // described only as set or not set
  secret,  // hidden, and never taken from the command line, which every user can read
};

// Which sources may give a setting.
enum class SettingReach {
  everywhere,  // the file, TESSARY_* variables, --set and the row's flag
  flagOnly,    // the row's flag only: a knob of one program's command line
};

// The programs that offer a row's flag.
enum class FlagProgram {
  none,
  widget,           // tessary-widget, among the host's options
  accountCommands,  // tessaryctl login, logout and status
};

// A command-line flag that is another name for a row: the flag's value is the row's value
// from the command line, and without the flag the row keeps what the other sources gave.
struct SettingFlag {
  std::string_view name;  // "--port"; empty: no flag
  std::string_view help;
  FlagProgram program = FlagProgram::none;
  bool showsDefault = false;  // the help shows the row's default ("=120")
};

// Where a setting's value lives in Settings.
using SettingPlace =
    std::variant<std::string Settings::*, std::filesystem::path Settings::*,
                 std::vector<std::string> Settings::*, std::chrono::milliseconds Settings::*,
                 int Settings::*, double Settings::*, std::optional<SizePoints> Settings::*>;

struct SettingRow {
  std::string_view name;
  SettingKind kind;
  // Read like a command-line value when a Settings is made; empty: the member's own empty
  // value (or, for the folders, one worked out from the environment while loading).
  std::string_view defaultText;
  SettingSecrecy secrecy;
  SettingPlace place;
  SettingFlag flag{};
  SettingReach reach = SettingReach::everywhere;
};

// Every row, in the order the description lists them.
std::span<const SettingRow> settingRows();
const SettingRow* findSettingRow(std::string_view name);

// A row's default as text: its own, or for the folders that follow the environment
// (app_group_root, standard_defaults_file, output_folder) the folder worked out from it.
std::string settingDefaultText(const SettingRow& row, const Environment& environment);

}  // namespace tessary
