// App-group containers on a system without app groups: a configured root folder holds one
// folder per app-group identifier, and only identifiers on the entitled list have one.
//
//   AppGroupContainers::configureShared({root, {"group.example.notes"}});   // at start
//   if (auto folder = AppGroupContainers::shared().containerURL(groupId)) use(*folder);
//
// All members are thread-safe. A program configures the shared instance once, at its start;
// until then it has no containers. Tests make their own instances.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"

namespace tessary {

struct AppGroupConfiguration {
  std::filesystem::path root;
  std::vector<std::string> entitledGroups;
};

class AppGroupContainers {
 public:
  explicit AppGroupContainers(AppGroupConfiguration configuration);

  // The group's folder, created (with any missing parents) with mode 0700 on first request.
  // Empty when the program is not entitled to the group, the identifier is not usable as a
  // folder name, or the folder cannot be created.
  std::optional<std::filesystem::path> containerURL(std::string_view groupId) const;
  // Where that folder is or would be, under the same rules, without creating anything.
  std::optional<std::filesystem::path> containerPath(std::string_view groupId) const;

  void reconfigure(AppGroupConfiguration configuration);
  AppGroupConfiguration configuration() const;

  // The process-wide instance; without a root (no containers) until configureShared().
  static AppGroupContainers& shared();
  static void configureShared(AppGroupConfiguration configuration);

 private:
  mutable Mutex mutex_;
  AppGroupConfiguration configuration_ GUARDED_BY(mutex_);
};

}  // namespace tessary
