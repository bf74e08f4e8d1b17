// Where the widget's shared files live: a file name inside an app group's shared container.
// A missing container is a fault of the installation, so asking for it stops the program.
//
//   std::filesystem::path file = tessary::groupURL(tessary::kWidgetAppGroup, "notes.json");
//   auto cache = tessary::readWholeFile(tessary::cacheFileURL());
//
// Thread-safe: the container lookup is (AppGroupContainers); nothing else is shared.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/app_group_containers.h"
#include "settings/settings.h"

namespace tessary {

inline constexpr std::string_view kCacheFileName = "feed-cache.json";

// The location of `appending`, one path component (a file name), in the group's shared
// container. Neither creates, checks nor opens the file. When the program has no container
// for the group it prints "Shared file container could not be created." on standard error
// and exits with status 1.
std::filesystem::path groupURL(std::string_view groupId, std::string_view appending);
std::filesystem::path groupURL(const AppGroupContainers& containers, std::string_view groupId,
                               std::string_view appending);

// The response cache's file: groupURL(kWidgetAppGroup, kCacheFileName).
std::filesystem::path cacheFileURL();

// Prints the message as one line on standard error and ends the process with status 1,
// without running static destructors (other threads may still be running).
[[noreturn]] void fatalStop(std::string_view message);

}  // namespace tessary
