#include "twitter_service/cache/store_url.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tessary {
namespace {

// The name is joined as a literal component: an absolute or dotted name would otherwise
// replace or leave the container. Callers pass fixed file names, so anything else is a bug.
bool isOneComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

void fatalStop(std::string_view message) {
  std::cout.flush();
  std::cerr << message << std::endl;
  std::fflush(nullptr);
  std::_Exit(1);
}

std::expected<std::filesystem::path, Error> groupURL(const AppGroupContainers& containers,
                                                     std::string_view groupId,
                                                     std::string_view appending) {
  if (!isOneComponent(appending))
    fatalStop("groupURL: the file name is not one path component.");
  auto container = containers.containerURL(groupId);
  if (!container)
    return std::unexpected(Error::file("Shared file container could not be created."));
  return *container / std::string(appending);
}

std::expected<std::filesystem::path, Error> groupURL(std::string_view groupId,
                                                     std::string_view appending) {
  return groupURL(AppGroupContainers::shared(), groupId, appending);
}

std::expected<std::filesystem::path, Error> cacheFileURL() {
  return groupURL(kWidgetAppGroup, kCacheFileName);
}

}  // namespace tessary
