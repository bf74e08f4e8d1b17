// tessaryctl login / logout: sign the account in and store its credential in the app group's
// shared defaults suite, as the companion application does, so the widget finds it; or remove
// it; either clears the response cache, which held the previous account's tweets. Signing in runs
// the service's PIN-based OAuth flow; a token file serves scripted setups. No token, secret or PIN
// ever appears in any output, and a failed sign-in leaves the suite exactly as it was.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.h"
#include "command_registry.h"
#include "command_settings.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"
#include "settings/settings.h"
#include "sign_in_prompt.h"
#include "twitter_service/api/pin_sign_in.h"
#include "twitter_service/cache/store_url.h"
#include "twitter_service/twitter_service.h"
#include "widget/account_sign_in.h"
#include "widget/setup_notice.h"
#include "widgetkit/private_folder.h"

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
  // It holds the token's secret: the user's alone, as ssh asks of a private key.
  auto bytes = readPrivateFile(path, kSecretFileBound);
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

std::string signInHint(const api::SignInError& error, const Settings& settings) {
  if (error.kind == api::SignInError::Kind::refused &&
      error.step == api::SignInStep::requestToken) {
    const std::string file = settings.origin.file.empty() ? std::string("the settings file")
                                                          : settings.origin.file.string();
    // Where a later source overrode the file, name that source too (names only).
    std::string overrides;
    for (const auto& name : settings.origin.environmentVariables) {
      if (name == "TESSARY_CONSUMER_KEY" || name == "TESSARY_CONSUMER_SECRET" ||
          name == "TESSARY_CONSUMER_SECRET_FILE") {
        overrides += (overrides.empty() ? "" : ", ") + name;
      }
    }
    for (const auto& name : settings.origin.commandLineSettings) {
      if (name.starts_with("consumer_"))
        overrides += (overrides.empty() ? "" : ", ") + ("--set " + name);
    }
    return " Check consumer_key and consumer_secret in " + file +
           (overrides.empty() ? "" : " and " + overrides) + ".";
  }
  if (error.kind == api::SignInError::Kind::unreachable)
    return " Check the network and oauth_base_address (" + settings.oauthBaseAddress + ").";
  return "";
}

// The response cache holds the account's tweets: it goes with every change of sign-in, so
// that no later run shows one account's tweets under another's, or anyone's after sign-out.
bool clearCache(const Settings& settings) {
  if (auto cleared = clearResponseCache(settings); !cleared) {
    std::cerr << cleared.error() << '\n';
    return false;
  }
  // So does what a stopped widget left in its output folder (a running one rewrites it with
  // the sign-in's change).
  if (auto forgotten = widgetkit::forgetAccountOutput(settings.outputFolder); !forgotten) {
    std::cerr << "The widget's output could not be removed: " << forgotten.error().message()
              << '\n';
    return false;
  }
  return true;
}

bool storeAndReport(UserDefaults& suite, DefaultsDictionary credential, const Settings& settings) {
  const std::string screenName = *credential.at("screenName").asString();
  if (auto stored = tessary::storeCredential(suite, std::move(credential), settings); !stored) {
    std::cerr << stored.error() << '\n';
    return false;
  }
  std::cout << "Signed in as @" << screenName << '\n';
  return clearCache(settings);
}

struct LoginOptions {
  std::string tokenFile;
  std::optional<std::string> pin;  // refused: the PIN comes from the terminal or standard input
  bool noBrowser = false;
};

int runPinSignIn(const LoginOptions& options, const Settings& settings) {
  PinSignIn flow(signInConfigOf(settings), settings);
  auto address = flow.begin();
  if (!address) {
    const SignInFailure& failure = address.error();
    if (failure.error)
      std::cerr << failure.error->message() << signInHint(*failure.error, settings) << '\n';
    else
      std::cerr << signInFailureLine(failure) << '\n';
    return 1;
  }
  std::cout << "Open this address, approve the app, and enter the PIN the page shows:\n  "
            << *address << '\n'
            << std::flush;
  if (!options.noBrowser && desktopSessionPresent() && standardInputIsTerminal()) {
    if (!offerToOpen(*address))
      std::cerr << "The browser could not be opened; open the address yourself.\n";
  }

  const std::optional<std::string> pin = readPin();
  auto account = flow.finish(pin.value_or(std::string()));
  if (!account) {
    const SignInFailure& failure = account.error();
    switch (failure.kind) {
      case SignInFailure::Kind::noPin:
        std::cerr << "No PIN was entered; nothing was stored.\n";
        break;
      case SignInFailure::Kind::notAPin:
        std::cerr << "That is not a PIN: the PIN is the number the page shows. Nothing was "
                     "stored.\n";
        break;
      case SignInFailure::Kind::service:
        std::cerr << failure.error->message() << signInHint(*failure.error, settings) << '\n';
        break;
      default:
        std::cerr << signInFailureLine(failure) << '\n';
        break;
    }
    return 1;
  }
  std::cout << "Signed in as @" << *account << '\n';
  return 0;
}

int runLogin(const LoginOptions& options, const SettingsOptions& settingsOptions) {
  if (options.pin) {
    std::cerr << "login: --pin is not taken on the command line, where other users can read it: "
                 "type the PIN when asked, or give it on standard input\n";
    return 2;
  }
  std::optional<DefaultsDictionary> fromFile;
  if (!options.tokenFile.empty()) {
    std::string error;
    fromFile = readTokenFile(options.tokenFile, error);
    if (!fromFile) {
      std::cerr << error << '\n';
      return 1;
    }
  }
  auto settings = loadCommandSettings(settingsOptions);
  if (!settings) {
    std::cerr << settings.error() << '\n';
    return 1;
  }
  // Opened before any request, so that a sign-in never ends with nowhere to keep its result.
  auto suite = openSharedSuite(*settings, DefaultsAccess::readWrite);
  if (!suite) {
    std::cerr << "Shared file container could not be created.\n";
    return 1;
  }
  if (fromFile)
    return storeAndReport(*suite, std::move(*fromFile), *settings) ? 0 : 1;
  if (auto missing = missingConsumerLine(*settings)) {
    std::cerr << *missing << '\n';
    return 1;
  }
  return runPinSignIn(options, *settings);
}

void installLogin(CLI::App& app, int& exitStatus) {
  auto* command = app.add_subcommand(
      "login", "Sign the account in (PIN sign-in) and store its token in the shared suite");
  auto options = std::make_shared<LoginOptions>();
  auto settingsOptions = std::make_shared<SettingsOptions>();
  command->add_option("--token-file", options->tokenFile, kTokenFileHelp)->type_name("FILE");
  // Still recognised, so that the refusal says what to do instead; not shown in --help.
  command->add_option("--pin", options->pin)->group("");
  command->add_flag("--no-browser", options->noBrowser, "Never offer to open a browser");
  addSettingsOptions(*command, *settingsOptions);
  command->callback([options, settingsOptions, &exitStatus] {
    exitStatus = runLogin(*options, *settingsOptions);
  });
}

void installLogout(CLI::App& app, int& exitStatus) {
  auto* command =
      app.add_subcommand("logout", "Remove the account's token from the shared defaults suite");
  auto settingsOptions = std::make_shared<SettingsOptions>();
  addSettingsOptions(*command, *settingsOptions);
  command->callback([settingsOptions, &exitStatus] {
    exitStatus = 1;
    auto settings = loadCommandSettings(*settingsOptions);
    if (!settings) {
      std::cerr << settings.error() << '\n';
      return;
    }
    auto suite = openSharedSuite(*settings, DefaultsAccess::readWrite);
    if (!suite) {
      std::cerr << "Shared file container could not be created.\n";
      return;
    }
    auto removed = removeCredential(*suite);
    if (!removed) {
      std::cerr << removed.error() << '\n';
      return;
    }
    if (removed->note)
      std::cerr << *removed->note << '\n';
    const bool wasSignedIn = removed->wasSignedIn;
    std::cout << (wasSignedIn ? "Signed out.\n" : "No account was signed in.\n");
    exitStatus = clearCache(*settings) ? 0 : 1;
  });
}

const CommandRegistration loginRegistration{"login", installLogin};
const CommandRegistration logoutRegistration{"logout", installLogout};

}  // namespace
}  // namespace tessary::ctl
