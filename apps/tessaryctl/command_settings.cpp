/*
 * Carries the account commands' options from parsing to loaded settings, and opens the suite those
 * settings point to. The parser writes into the SettingsOptions it was given, so that object must
 * live until the command's callback has passed it to loadCommandSettings.
 */
#include "command_settings.h"

#include "platform/app_group_containers.h"
#include "settings/process_settings.h"

namespace tessary::ctl {

void addSettingsOptions(CLI::App& command, SettingsOptions& options) {
  command
      .add_option("--config", options.configFile, "Settings file to read instead of widget.toml")
      ->type_name("FILE");
  options.flags.add(command, FlagProgram::accountCommands);
  addSetOption(command, options.settings,
               "A setting and its value (e.g. oauth_base_address=...); repeatable");
}

std::expected<Settings, std::string> loadCommandSettings(const SettingsOptions& options) {
  SettingsSources sources;
  // Without --config, sources.file keeps its default.
  if (!options.configFile.empty())
    sources.file = options.configFile;
  // The error's index counts from zero: a malformed second --set is reported as value 2.
  auto assignments = parseSettingAssignments(options.settings);
  if (!assignments) {
    // The text may be a secret given without its name: it is never repeated.
    return std::unexpected("--set value " + std::to_string(assignments.error().index + 1) +
                           " is not NAME=VALUE");
  }
  sources.overrides = std::move(*assignments);
  sources.flags = options.flags.given();
  auto settings = loadSettings(sources);
  if (!settings)
    return std::unexpected(settings.error().message());
  // Reached only once loading has succeeded, so a failed load leaves the process unconfigured.
  configureProcess(*settings);
  return std::move(*settings);
}

std::optional<UserDefaults> openSharedSuite(const Settings& settings, DefaultsAccess access) {
  const AppGroupContainers containers(settings.appGroupConfiguration());
  return UserDefaults::suite(kWidgetAppGroup, access, containers);
}

}  // namespace tessary::ctl
