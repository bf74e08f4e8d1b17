// The settings options the account commands share (--config, --app-group-root, --set), and
// loading the settings from them exactly as the widget does: file, TESSARY_* variables, then
// the command line; the process-wide stand-ins are then configured from them, as the widget's
// are.
//
//   auto options = std::make_shared<SettingsOptions>();
//   addSettingsOptions(*command, *options);
//   auto settings = loadCommandSettings(*options);   // error: one line, no value echoed
//
// Single-threaded, as the commands are.
#pragma once

#include <CLI/CLI.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults.h"
#include "settings/settings.h"
#include "settings/settings_command_line.h"

namespace tessary::ctl {

struct SettingsOptions {
  std::string configFile;
  SettingFlags flags;                 // --app-group-root
  std::vector<std::string> settings;  // NAME=VALUE
};

void addSettingsOptions(CLI::App& command, SettingsOptions& options);

std::expected<Settings, std::string> loadCommandSettings(const SettingsOptions& options);

// The shared suite, writable or read-only; nullopt when the program has no container for the
// app group.
std::optional<UserDefaults> openSharedSuite(const Settings& settings, DefaultsAccess access);

}  // namespace tessary::ctl
