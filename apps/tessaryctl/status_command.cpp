// tessaryctl status: who is signed in (screen name and id, never the token), where the shared
// suite and the cache file are, each cache entry's age and freshness, the addresses in use and
// where the settings came from, secrets shown only as set or not set. Exit status 0 when
// signed in, 1 when not, 2 when the settings cannot be read, 3 when the credential was issued
// by another service than the settings name (the widget does not use it).
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "command_registry.h"
#include "command_settings.h"
#include "platform/app_group_containers.h"
#include "twitter_service/cache/store_url.h"
#include "twitter_service/cache/twitter_cache.h"
#include "twitter_service/twitter_service.h"
#include "widget/setup_notice.h"

namespace tessary::ctl {
namespace {

// The separator goes in only once there is text before it, so "a" and "b" give "a, b" with no
// comma at either end.
std::string joined(const std::vector<std::string>& names) {
  if (names.empty())
    return "none";
  std::string text;
  for (const auto& name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A missing key and a value that is not a string both give "(unknown)", so the sign-in line can
// still be printed.
std::string textEntry(const DefaultsDictionary& dictionary, const char* key) {
  auto found = dictionary.find(key);
  if (found == dictionary.end() || found->second.asString() == nullptr)
    return "(unknown)";
  return *found->second.asString();
}

// The path is printed without a line end, so each outcome below has to finish the line itself.
// Problems with the cache are only described; they do not change the command's exit status.
void describeCache(const std::filesystem::path& file) {
  std::cout << "Cache file: " << file.string();
  auto bytes = readRegularFile(file, kCacheFileBound);
  if (!bytes) {
    // ENOENT is singled out because a cache that has not been written yet is no fault, unlike a
    // file that exists but cannot be read.
    std::cout << (bytes.error().errorNumber == ENOENT ? " (not there yet)" : " (unreadable)")
              << '\n';
    return;
  }
  auto cache = TwitterCache::read(*bytes);
  if (!cache) {
    std::cout << " (does not read; the widget starts from an empty cache)\n";
    return;
  }
  std::cout << '\n';
  if (cache->entries().empty())
    std::cout << "  no entries\n";
  for (const auto& [key, response] : cache->entries()) {
    std::string members;
    // Generic because the three members hold different types. An absent member is skipped, while
    // one that is present with no elements still shows as "0 tweets"; "empty" below therefore
    // means that none of the three is present.
    auto member = [&members](const char* name, const auto& values) {
      if (values)
        members += (members.empty() ? "" : ", ") + std::to_string(values->size()) + " " + name;
    };
    member("tweets", response.tweets);
    member("users", response.users);
    member("lists", response.lists);
    char age[64];
    // Rounds to whole seconds, so an age of 89.6 prints as "90 s old".
    std::snprintf(age, sizeof age, "%.0f s old", cache->age(response));
    std::cout << "  " << key << ": " << (members.empty() ? "empty" : members) << ", " << age << ", "
              << (cache->isFresh(response) ? "fresh" : "outdated") << '\n';
  }
}

// The report is printed in full before the exit status is chosen, so a missing suite or a mismatch
// still shows the addresses and settings. Only settings that fail to load end it early.
int runStatus(const SettingsOptions& options) {
  auto settings = loadCommandSettings(options);
  if (!settings) {
    std::cerr << settings.error() << '\n';
    return 2;
  }
  bool signedIn = false;
  std::optional<std::string> mismatch;
  // Opened read-only, since asking for the status has nothing to store.
  auto suite = openSharedSuite(*settings, DefaultsAccess::readOnly);
  if (!suite) {
    std::cout << "Not signed in: the program has no shared container for " << kWidgetAppGroup
              << " (check app_group_root and entitled_groups).\n";
  } else {
    signedIn = hasStoredCredential(*settings);
    auto credential = suite->dictionaryForKey("debugUser");
    if (signedIn && credential) {
      std::cout << "Signed in as @" << textEntry(*credential, "screenName") << " (user ID "
                << textEntry(*credential, "userID") << ")\n";
      // Without a recorded issuer there is nothing to compare, so mismatch stays empty and the
      // status remains that of a signed-in account.
      if (auto issuer = CredentialIssuer::read(*suite)) {
        std::cout << "Signed in with: " << issuer->apiBaseAddress << " and "
                  << issuer->oauthBaseAddress << '\n';
        mismatch =
            issuerMismatchLine(*issuer, {settings->apiBaseAddress, settings->oauthBaseAddress});
        if (mismatch)
          std::cout << *mismatch << '\n';
      }
    } else {
      std::cout << "Not signed in: `tessaryctl login` signs in.\n";
    }
    std::cout << "Shared suite: " << suite->file().string() << '\n';
    if (auto trusted = suite->check(); !trusted)
      std::cout << "  not read: " << trusted.error().message() << '\n';
    // A look creates nothing: not the container, not its folders.
    const AppGroupContainers containers(settings->appGroupConfiguration());
    // When no container path is found, the cache section is left out and the report goes on with
    // the settings.
    if (auto container = containers.containerPath(kWidgetAppGroup))
      describeCache(*container / std::string(kCacheFileName));
  }
  std::cout << "API address: " << settings->apiBaseAddress << '\n'
            << "OAuth address: " << settings->oauthBaseAddress << '\n';
  const SettingsOrigin& origin = settings->origin;
  // Three cases: an empty path means there was no home folder to look in, otherwise fileRead tells
  // a file that was read from one that was not there.
  std::cout << "Settings file: "
            << (origin.file.empty() ? std::string("none (no home folder)") : origin.file.string())
            << (origin.file.empty() ? ""
                : origin.fileRead   ? " (read)"
                                    : " (not there)")
            << '\n'
            << "Variables read: " << joined(origin.environmentVariables) << '\n'
            << "Command-line settings: " << joined(origin.commandLineSettings) << '\n'
            << "consumer_key: " << (settings->consumerKey.empty() ? "not set" : "set") << '\n'
            << "consumer_secret: " << (settings->consumerSecret.empty() ? "not set" : "set")
            << '\n';
  if (auto missing = missingConsumerLine(*settings))
    std::cout << *missing << '\n';
  // Tested before signedIn because a mismatch is found only while signed in; in the other order
  // the command would return 0 and hide it.
  if (mismatch)
    return 3;
  return signedIn ? 0 : 1;
}

void addStatusCommand(CLI::App& app, int& exitStatus) {
  auto* command = app.add_subcommand(
      "status", "Who is signed in, where the suite and cache are, which settings are in use");
  // On the heap and held by the callback, because the options are filled in and used during the
  // parse, after this function has ended.
  auto options = std::make_shared<SettingsOptions>();
  addSettingsOptions(*command, *options);
  command->callback([options, &exitStatus] { exitStatus = runStatus(*options); });
}

// Adds the command to the shared list during static initialisation, so main.cpp needs no mention
// of it by name.
const CommandRegistration registration{"status", addStatusCommand};

}  // namespace
}  // namespace tessary::ctl
