// tessaryctl login / logout: store or remove the signed-in account's credential in the app
// group's shared defaults suite, as the companion application does, so the widget finds it.
// The token is read from a file so that no secret ever appears on a command line, in the
// process list or in any output.
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command_registry.h"
#include "platform/defaults.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "twitter_service/cache/store_url.h"

namespace tessary::ctl {
namespace {

constexpr const char* kTokenFileHelp =
    "File holding the account's token, one key=value per line:\n"
    "  token=<OAuth access token>\n"
    "  secret=<OAuth access token secret>\n"
    "  userID=<numeric account id>\n"
    "  screenName=<screen name without @>\n"
    "Blank lines and lines starting with # are ignored.";

constexpr std::string_view kCredentialKeys[] = {"token", "secret", "userID", "screenName"};

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Reads the four credential values; errors name the line or key at fault, never a value.
std::optional<DefaultsDictionary> readTokenFile(const std::string& path, std::string& error) {
  auto bytes = readWholeFile(path);
  if (!bytes) {
    error = bytes.error().message();
    return std::nullopt;
  }
  DefaultsDictionary credential;
  std::string_view rest = *bytes;
  for (int lineNumber = 1; !rest.empty(); ++lineNumber) {
    auto newline = rest.find('\n');
    std::string_view line = trimmed(rest.substr(0, newline));
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    if (line.empty() || line.front() == '#')
      continue;

    auto equals = line.find('=');
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    if (equals == std::string_view::npos) {
      error = where + "expected key=value";
      return std::nullopt;
    }
    std::string key(trimmed(line.substr(0, equals)));
    std::string value(trimmed(line.substr(equals + 1)));
    if (std::ranges::find(kCredentialKeys, key) == std::end(kCredentialKeys)) {
      error = where + "unknown key '" + key + "'";
      return std::nullopt;
    }
    if (credential.contains(key)) {
      error = where + "'" + key + "' is given twice";
      return std::nullopt;
    }
    if (value.empty()) {
      error = where + "'" + key + "' is empty";
      return std::nullopt;
    }
    credential.emplace(std::move(key), std::move(value));
  }
  for (std::string_view key : kCredentialKeys) {
    if (credential.find(key) == credential.end()) {
      error = path + ": '" + std::string(key) + "' is missing";
      return std::nullopt;
    }
  }
  return credential;
}

struct SuiteOptions {
  std::string appGroupRoot;
  std::string configFile;
};

void addSuiteOptions(CLI::App& command, SuiteOptions& options) {
  command.add_option("--app-group-root", options.appGroupRoot,
                     "Folder holding the app-group containers (overrides the settings)");
  command.add_option("--config", options.configFile,
                     "Settings file to read instead of widget.toml");
}

// The shared suite, writable; empty after printing the reason.
std::optional<UserDefaults> openSharedSuite(const SuiteOptions& options) {
  SettingsSources sources;
  if (!options.configFile.empty())
    sources.file = options.configFile;
  if (!options.appGroupRoot.empty())
    sources.overrides.emplace_back("app_group_root", options.appGroupRoot);
  auto settings = loadSettings(sources);
  if (!settings) {
    std::cerr << settings.error().text() << '\n';
    return std::nullopt;
  }
  AppGroupContainers containers(settings->appGroupConfiguration());
  auto suite = UserDefaults::suite(kAppGroupIdentifier, DefaultsAccess::readWrite, containers);
  if (!suite)
    std::cerr << "Shared file container could not be created.\n";
  return suite;
}

void installLogin(CLI::App& app, int& exitStatus) {
  auto* command =
      app.add_subcommand("login", "Store the account's token in the shared defaults suite");
  auto options = std::make_shared<SuiteOptions>();
  auto tokenFile = std::make_shared<std::string>();
  command->add_option("--token-file", *tokenFile, kTokenFileHelp)->required();
  addSuiteOptions(*command, *options);
  command->callback([options, tokenFile, &exitStatus] {
    exitStatus = 1;
    std::string error;
    auto credential = readTokenFile(*tokenFile, error);
    if (!credential) {
      std::cerr << error << '\n';
      return;
    }
    auto suite = openSharedSuite(*options);
    if (!suite)
      return;
    const std::string screenName = *credential->at("screenName").asString();
    const std::string userId = *credential->at("userID").asString();
    if (auto saved = suite->set("debugUser", std::move(*credential)); !saved) {
      std::cerr << saved.error().message() << '\n';
      return;
    }
    std::cout << "Signed in as @" << screenName << " (user ID " << userId << ").\n";
    exitStatus = 0;
  });
}

void installLogout(CLI::App& app, int& exitStatus) {
  auto* command =
      app.add_subcommand("logout", "Remove the account's token from the shared defaults suite");
  auto options = std::make_shared<SuiteOptions>();
  addSuiteOptions(*command, *options);
  command->callback([options, &exitStatus] {
    exitStatus = 1;
    auto suite = openSharedSuite(*options);
    if (!suite)
      return;
    const bool wasSignedIn = suite->dictionaryForKey("debugUser").has_value();
    if (auto removed = suite->remove("debugUser"); !removed) {
      std::cerr << removed.error().message() << '\n';
      return;
    }
    std::cout << (wasSignedIn ? "Signed out.\n" : "No account was signed in.\n");
    exitStatus = 0;
  });
}

const CommandRegistration loginRegistration{"login", installLogin};
const CommandRegistration logoutRegistration{"logout", installLogout};

}  // namespace
}  // namespace tessary::ctl
