/*
 * Makes sure one host at a time uses an output folder, and that the folder can take pictures
 * before any work starts. Taking the lock creates the folder, locks a file in it with flock,
 * writes the process id there for the message a second host shows, and then probes for space. The
 * lock lives exactly as long as the open descriptor, which a HostLock owns and hands on when
 * moved, so the kernel also frees it when the process dies. The id in the file is information
 * only.
 */
#include "widgetkit/host_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/files.h"

namespace tessary::widgetkit {
namespace {

std::string unwritable(const std::filesystem::path& folder, int error) {
  return "cannot write to the output folder " + folder.string() + ": " + std::strerror(error);
}

// A folder that takes no file, or no bytes (read-only, full, over quota), would cost the
// whole run and then fail every picture: a file of about one picture's size, written and
// removed at once, finds that first.
std::expected<void, std::string> probeWritable(const std::filesystem::path& folder) {
  std::string pattern = (folder / ".write-probe-XXXXXX").string();
  // mkostemp replaces the X's in place, so pattern holds the real name for the unlink below.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  auto fail = [&folder](int error) -> std::expected<void, std::string> {
    return std::unexpected(unwritable(folder, error));
  };
  if (fd < 0)
    return fail(errno);
  const std::string bytes(64 * 1024, '\0');
  std::size_t written = 0;
  int error = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      // A signal interrupted the write before any byte went out, so it is tried again; a short
      // write just continues from where it stopped.
      if (errno == EINTR)
        continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  // Some file systems report a full disk or quota only on close. An earlier write error is kept,
  // as it is the first cause.
  if (::close(fd) != 0 && error == 0)
    error = errno;
  ::unlink(pattern.c_str());
  if (error != 0)
    return fail(error);
  return {};
}

}  // namespace

std::expected<HostLock, std::string> HostLock::take(const std::filesystem::path& folder) {
  if (auto made = createFolders(folder, 0700); !made)
    return std::unexpected(made.error().message());
  const std::filesystem::path file = folder / kFileName;
  // Opened without O_TRUNC because the file may hold the id of a running host, which is read
  // below. O_CLOEXEC keeps the descriptor, and so the lock, from programs this process executes.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return std::unexpected(unwritable(folder, errno));
  // Owns the descriptor from here on, so each return below closes it.
  HostLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK)
      return std::unexpected(file.string() + ": " + std::strerror(error));
    // One byte less than the buffer is read, and "4312\n" is trimmed to "4312". An empty or
    // unreadable file gives "unknown".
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
  // Emptied first, or a shorter id would leave a tail: "99\n" written over "12345\n" would read
  // "99\n45\n".
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0)
    return std::unexpected(unwritable(folder, errno));
  if (auto writable = probeWritable(folder); !writable)
    return std::unexpected(writable.error());
  return lock;
}

// The source is left with -1, so its destructor does not close the descriptor and drop the lock.
HostLock::HostLock(HostLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HostLock& HostLock::operator=(HostLock&& other) noexcept {
  // Without this check, assigning a lock to itself would close its own descriptor.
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
