// One host per state folder: a lock file in the folder the host writes to, held as long as
// the host runs, naming the process that holds it.
//
//   auto lock = HostLock::take(outDir);   // error: "... is used by another host (process 812)"
//
// The lock is an flock(2) on DIR/host.lock, released by the system when the process ends,
// however it ends; a stale file left behind locks nothing. Made and dropped on one thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tessary::widgetkit {

class HostLock {
 public:
  static constexpr const char* kFileName = "host.lock";

  // Makes the folder when needed (mode 0755, as the host's output folder), and makes sure it
  // takes a file of a picture's size: a read-only or full folder is said before the run.
  static std::expected<HostLock, std::string> take(const std::filesystem::path& folder);

  HostLock(HostLock&& other) noexcept;
  HostLock& operator=(HostLock&& other) noexcept;
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;
  ~HostLock();

 private:
  explicit HostLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tessary::widgetkit
