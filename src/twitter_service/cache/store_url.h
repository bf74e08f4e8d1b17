// Where the widget's shared files live: a file name inside an app group's shared container.
// A missing container is a fault of the installation, handed back as an Error; the program
// that cannot go on without it stops with fatalStop(error.message()).
//
//   auto file = tessary::groupURL(tessary::kWidgetAppGroup, "notes.json");
//   if (!file) tessary::fatalStop(file.error().message());
//
// Thread-safe: the container lookup is (AppGroupContainers); nothing else is shared.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/app_group_containers.h"
#include "settings/settings.h"

namespace tessary {

inline constexpr std::string_view kCacheFileName = "feed-cache.json";

// The location of `appending`, one path component (a file name), in the group's shared
// container. Neither creates, checks nor opens the file. When the program has no container
// for the group: a file Error, "Shared file container could not be created.". A name that is
// not one path component is a caller's bug and stops the program.
std::expected<std::filesystem::path, Error> groupURL(std::string_view groupId,
                                                     std::string_view appending);
std::expected<std::filesystem::path, Error> groupURL(const AppGroupContainers& containers,
                                                     std::string_view groupId,
                                                     std::string_view appending);

// The response cache's file: groupURL(kWidgetAppGroup, kCacheFileName).
std::expected<std::filesystem::path, Error> cacheFileURL();

// Prints the message as one line on standard error and ends the process with status 1,
// without running static destructors (other threads may still be running).
[[noreturn]] void fatalStop(std::string_view message);

}  // namespace tessary
