#include "widgetkit/host_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/files.h"

namespace tessary::widgetkit {

std::expected<HostLock, std::string> HostLock::take(const std::filesystem::path& folder) {
  if (auto made = createFolders(folder, 0700); !made)
    return std::unexpected(made.error().message());
  const std::filesystem::path file = folder / kFileName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return std::unexpected(file.string() + ": " + std::strerror(errno));
  HostLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK)
      return std::unexpected(file.string() + ": " + std::strerror(error));
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    std::string holder(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' '))
      holder.pop_back();
    return std::unexpected(folder.string() + " is used by another host (process " +
                           (holder.empty() ? std::string("unknown") : holder) +
                           "): stop it, or give this one another --out folder");
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0)
    return std::unexpected(file.string() + ": " + std::strerror(errno));
  return lock;
}

HostLock::HostLock(HostLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HostLock& HostLock::operator=(HostLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

HostLock::~HostLock() {
  if (fd_ >= 0)
    ::close(fd_);
}

}  // namespace tessary::widgetkit
