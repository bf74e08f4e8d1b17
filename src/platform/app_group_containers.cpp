#include "platform/app_group_containers.h"

#include <algorithm>

#include "base/files.h"

namespace tessary {
namespace {

// The identifier becomes a folder name, so it must stay one plain path component.
bool isUsableFolderName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

AppGroupContainers::AppGroupContainers(AppGroupConfiguration configuration)
    : configuration_(std::move(configuration)) {}

std::optional<std::filesystem::path> AppGroupContainers::containerPath(
    std::string_view groupId) const {
  AppGroupConfiguration current = configuration();
  if (current.root.empty() || !isUsableFolderName(groupId))
    return std::nullopt;
  if (std::ranges::find(current.entitledGroups, groupId) == current.entitledGroups.end()) {
    return std::nullopt;
  }
  return current.root / std::string(groupId);
}

std::optional<std::filesystem::path> AppGroupContainers::containerURL(
    std::string_view groupId) const {
  auto folder = containerPath(groupId);
  if (!folder)
    return std::nullopt;
  // Concurrent first requests are fine: a folder that another thread or process created in
  // the meantime counts as existing.
  if (!createFolders(*folder, 0700))
    return std::nullopt;
  return folder;
}

void AppGroupContainers::reconfigure(AppGroupConfiguration configuration) {
  MutexLock lock(mutex_);
  configuration_ = std::move(configuration);
}

AppGroupConfiguration AppGroupContainers::configuration() const {
  MutexLock lock(mutex_);
  return configuration_;
}

AppGroupContainers& AppGroupContainers::shared() {
  static AppGroupContainers instance{AppGroupConfiguration{}};
  return instance;
}

void AppGroupContainers::configureShared(AppGroupConfiguration configuration) {
  shared().reconfigure(std::move(configuration));
}

}  // namespace tessary
