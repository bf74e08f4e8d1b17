#include "command_settings.h"

#include "platform/app_group_containers.h"

namespace tessary::ctl {

void addSettingsOptions(CLI::App& command, SettingsOptions& options) {
  command.add_option("--config", options.configFile,
                     "Settings file to read instead of widget.toml");
  command.add_option("--app-group-root", options.appGroupRoot,
                     "Folder holding the app-group containers (overrides the settings)");
  command.add_option("--set", options.settings,
                     "A setting, NAME=VALUE (e.g. oauth_base_address=...); repeatable");
}

std::expected<Settings, std::string> loadCommandSettings(const SettingsOptions& options) {
  SettingsSources sources;
  if (!options.configFile.empty())
    sources.file = options.configFile;
  for (std::size_t index = 0; index < options.settings.size(); ++index) {
    const std::string& text = options.settings[index];
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
      // The text may be a secret given without its name: it is never repeated.
      return std::unexpected("--set value " + std::to_string(index + 1) + " is not NAME=VALUE");
    }
    sources.overrides.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  if (!options.appGroupRoot.empty())
    sources.overrides.emplace_back("app_group_root", options.appGroupRoot);
  auto settings = loadSettings(sources);
  if (!settings)
    return std::unexpected(settings.error().message());
  return std::move(*settings);
}

std::optional<UserDefaults> openSharedSuite(const Settings& settings, DefaultsAccess access) {
  const AppGroupContainers containers(settings.appGroupConfiguration());
  return UserDefaults::suite(kWidgetAppGroup, access, containers);
}

}  // namespace tessary::ctl
