/*
 * Reads whole files under a size bound and replaces files through a temporary one, reporting
 * failures as FileError. The readers that take a path go through readFile, which opens it,
 * inspects the open descriptor, applies judge for the requested FileKinds and hands over to
 * readBounded; readDescriptor joins at that last step with a descriptor its caller opened.
 * checkTrusted applies the same judge to a path without opening it. A reason set by distrust,
 * tooLarge or the file-type test replaces the system's text in the message.
 */
#include "base/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessary {
namespace {

// Leaves reason empty, so message() falls back to strerror of errorNumber.
FileError failure(const std::filesystem::path& path, std::string operation, int errorNumber) {
  return FileError{path, std::move(operation), errorNumber, {}};
}

// Closes a descriptor when it goes out of scope, unless released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  // A copy would close the same number twice.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result (close can report a delayed write error).
  int close() {
    int result = ::close(fd_);
    // Cleared whatever close returned: Linux releases the number even on an error, and a second
    // close from the destructor could hit a descriptor another thread has just been given.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// write may take fewer bytes than offered, so the rest is offered again until nothing is left. On
// false, errno is still the one write set, which the caller reports.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int fsyncRetrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

std::string FileError::message() const {
  return "cannot " + operation + " " + path.string() + ": " +
         (reason.empty() ? std::string(std::strerror(errorNumber)) : reason);
}

namespace {

// regularOnly skips the ownership and mode rules, trusted applies them and refuses a final link,
// and privateOnly follows a link but judges the file it leads to, adding the rule that nobody else
// may read.
enum class FileKinds { regularOnly, trusted, privateOnly };

// Files of root pass as well, since root could change anything of the user's anyway.
bool ownedByUser(const struct stat& status) {
  return status.st_uid == ::geteuid() || status.st_uid == 0;
}

// EPERM only fills errorNumber; the message shows the reason.
FileError distrust(const std::filesystem::path& path, std::string reason) {
  FileError error = failure(path, "use", EPERM);
  error.reason = std::move(reason);
  return error;
}

std::expected<void, FileError> judge(const std::filesystem::path& path, const struct stat& status,
                                     FileKinds kinds) {
  if (kinds != FileKinds::trusted && kinds != FileKinds::privateOnly)
    return {};
  if (!ownedByUser(status))
    return std::unexpected(distrust(path, "it belongs to another user"));
  // Any group or other bit fails: 0640 & 077 leaves 040 and is refused, 0600 leaves 0. This comes
  // before the write test, so a private file with mode 0622 gets this message.
  if (kinds == FileKinds::privateOnly && (status.st_mode & 077) != 0)
    return std::unexpected(distrust(path, "other users can read it (chmod 600 it)"));
  // In a sticky folder only an entry's owner, the folder's owner or root may rename or remove it,
  // so write access for all is accepted there. On a file the bit earns no exception.
  const bool shared = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !shared)
    return std::unexpected(distrust(path, "other users can write to it (chmod go-w it)"));
  return {};
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISFIFO(mode))
    return "a pipe (FIFO)";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a regular file";
}

FileError tooLarge(const std::filesystem::path& path, std::string size, ReadBound bound) {
  FileError error = failure(path, "read", EFBIG);
  // Without a size (a pipe read past the bound) the bound alone is said.
  error.reason = (size.empty() ? "" : size + ", ") + "more than " + std::string(bound.kind) +
                 " may hold (" + sizeText(bound.bytes) + ")";
  return error;
}

// Below 1024 sizeText already gives the exact count, so nothing is added.
std::string sizeWithBytes(std::uintmax_t bytes) {
  std::string text = sizeText(bytes);
  if (bytes >= 1024)
    text += " (" + std::to_string(bytes) + " bytes)";
  return text;
}

// Reads to the end, at most bound.bytes; one byte more tells a file that grew past it. The
// text is read straight into its reserved room, so a file of the size fstat gave is held once.
std::expected<std::string, FileError> readBounded(int fd, const std::filesystem::path& path,
                                                  std::size_t expected, ReadBound bound) {
  std::string bytes;
  // For a regular file this is its size; for a pipe it is 0, and the string grows as data comes.
  bytes.reserve(std::min(expected, bound.bytes));
  char spill[64 * 1024];
  for (;;) {
    const std::size_t at = bytes.size();
    // Once a file of the expected size is in, the room can be used up; the next read then goes to
    // spill and returns 0, so finding the end costs no reallocation. When spill does get data,
    // append may grow the capacity, and later reads go straight into the string again.
    const std::size_t room = bytes.capacity() - at;
    ssize_t count = 0;
    if (room > 0) {
      // Bytes must lie within the string's size before read may write to them; growing only to the
      // capacity never reallocates.
      bytes.resize(bytes.capacity());
      count = ::read(fd, bytes.data() + at, room);
      // Cuts back to what arrived. A failed read returns -1 and counts as 0, so earlier bytes
      // survive a retry.
      bytes.resize(at + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    } else {
      count = ::read(fd, spill, sizeof spill);
      if (count > 0)
        bytes.append(spill, static_cast<std::size_t>(count));
    }
    if (count < 0) {
      const int error = errno;
      if (error == EINTR)
        continue;
      if (error == EAGAIN) {
        // A non-blocking pipe on standard input with nothing in it yet: wait for it.
        pollfd poller{fd, POLLIN, 0};
        ::poll(&poller, 1, -1);
        continue;
      }
      return std::unexpected(failure(path, "read", error));
    }
    if (count == 0)
      break;
    // Tested after every read, so an endless source stops at the first read that passes the bound;
    // exactly the bound is allowed.
    if (bytes.size() > bound.bytes)
      return std::unexpected(tooLarge(path, {}, bound));
  }
  return bytes;
}

std::expected<std::string, FileError> readFile(const std::filesystem::path& path, FileKinds kinds,
                                               ReadBound bound) {
  // O_NONBLOCK keeps the open of a pipe without a writer from waiting; it changes nothing for
  // a regular file.
  const int flags =
      O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (kinds == FileKinds::trusted ? O_NOFOLLOW : 0);
  // For a trusted file O_NOFOLLOW makes open itself fail on a final link, before anything is
  // judged.
  FileDescriptor file{::open(path.c_str(), flags)};
  if (file.get() < 0)
    return std::unexpected(failure(path, "read", errno));
  // Asks the descriptor, not the path: what is judged is then what gets read, even if the name is
  // pointed at another file in between.
  struct stat status {};
  if (::fstat(file.get(), &status) != 0)
    return std::unexpected(failure(path, "inspect", errno));
  // Opening a folder read-only succeeds on Linux, so it has to be caught here.
  if (S_ISDIR(status.st_mode))
    return std::unexpected(failure(path, "read", EISDIR));
  if (!S_ISREG(status.st_mode)) {
    FileError error = failure(path, "read", EINVAL);
    error.reason = std::string(kindOf(status.st_mode)) + ", not a regular file";
    return std::unexpected(error);
  }
  if (auto judged = judge(path, status, kinds); !judged)
    return std::unexpected(judged.error());
  const auto size = static_cast<std::uintmax_t>(std::max<off_t>(status.st_size, 0));
  // Refused by size before a byte is read; readBounded repeats the test for a file that grows
  // afterwards.
  if (size > bound.bytes)
    return std::unexpected(tooLarge(path, sizeWithBytes(size), bound));
  return readBounded(file.get(), path, static_cast<std::size_t>(size), bound);
}

}  // namespace

std::string sizeText(std::uintmax_t bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  if (bytes < 1024)
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", value);
  std::string text = number;
  if (text.ends_with(".0"))
    text.resize(text.size() - 2);
  return text + " " + units[unit];
}

std::expected<std::string, FileError> readRegularFile(const std::filesystem::path& path,
                                                      ReadBound bound) {
  return readFile(path, FileKinds::regularOnly, bound);
}

std::expected<std::string, FileError> readWholeFile(const std::filesystem::path& path) {
  return readFile(path, FileKinds::regularOnly, ReadBound{"a file", 1u << 30});
}

std::expected<std::string, FileError> readTrustedFile(const std::filesystem::path& path,
                                                      ReadBound bound) {
  return readFile(path, FileKinds::trusted, bound);
}

std::expected<std::string, FileError> readPrivateFile(const std::filesystem::path& path,
                                                      ReadBound bound) {
  return readFile(path, FileKinds::privateOnly, bound);
}

std::expected<std::string, FileError> readDescriptor(int fd, const std::filesystem::path& name,
                                                     ReadBound bound) {
  // Ownership and mode are not judged here, and the descriptor stays open for the caller to close.
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return std::unexpected(failure(name, "read", errno));
  if (S_ISDIR(status.st_mode))
    return std::unexpected(failure(name, "read", EISDIR));
  // Stays 0 for a pipe or device, which has no size to reserve or compare; readBounded alone then
  // enforces the bound.
  std::size_t expected = 0;
  if (S_ISREG(status.st_mode)) {
    const auto size = static_cast<std::uintmax_t>(std::max<off_t>(status.st_size, 0));
    if (size > bound.bytes)
      return std::unexpected(tooLarge(name, sizeWithBytes(size), bound));
    expected = static_cast<std::size_t>(size);
  }
  return readBounded(fd, name, expected, bound);
}

std::expected<void, FileError> checkTrusted(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    // Only a missing path passes; another failure, such as a parent that may not be searched, is
    // reported.
    if (errno == ENOENT)
      return {};
    return std::unexpected(failure(path, "inspect", errno));
  }
  // A link's own mode says nothing; what matters is who could replace it.
  if (S_ISLNK(status.st_mode)) {
    if (!ownedByUser(status))
      return std::unexpected(distrust(path, "it belongs to another user"));
    return {};
  }
  return judge(path, status, FileKinds::trusted);
}

std::expected<void, FileError> checkTrustedPath(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error)
    return std::unexpected(failure(path, "inspect", error.value()));
  std::filesystem::path partial;
  // Goes down from the root: "/a/b" checks "/", then "/a", then "/a/b". The first failure ends the
  // walk, so the error names the component at fault rather than the whole path.
  for (const auto& component : absolute) {
    partial /= component;
    if (auto trusted = checkTrusted(partial); !trusted)
      return trusted;
  }
  return {};
}

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& target,
                                                   std::string_view bytes, mode_t mode) {
  // A target ending in a slash has no file name to write to.
  if (!target.has_filename())
    return std::unexpected(failure(target, "write", EISDIR));
  // A bare name such as "x.json" has an empty parent, and the folder is opened by name later, so
  // "." stands in.
  std::filesystem::path folder = target.parent_path();
  if (folder.empty())
    folder = ".";

  // A dot name keeps the temporary file out of ordinary listings; mkostemp opens it with
  // O_EXCL, so an existing file (or a planted link) is never reused.
  std::string pattern = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  // It lies beside the target because rename cannot cross file systems. mkostemp puts the chosen
  // name into pattern, so the path is taken from it only afterwards.
  FileDescriptor temporary{::mkostemp(pattern.data(), O_CLOEXEC)};
  if (temporary.get() < 0)
    return std::unexpected(failure(target, "create a temporary file for", errno));
  const std::filesystem::path temporaryPath = pattern;

  // errno is passed by value and so read before unlink can overwrite it. Usable only until the
  // rename, after which the temporary name no longer exists.
  auto abandon = [&](std::string operation, int errorNumber) {
    ::unlink(temporaryPath.c_str());
    return std::unexpected(failure(target, std::move(operation), errorNumber));
  };

  // Set before any content is written, and exactly, since fchmod ignores the umask.
  if (::fchmod(temporary.get(), mode) != 0)
    return abandon("set the mode of", errno);
  if (!writeAll(temporary.get(), bytes))
    return abandon("write", errno);
  // Must precede the rename: otherwise a crash could leave the target's name on a file whose data
  // never reached the disk.
  if (fsyncRetrying(temporary.get()) != 0)
    return abandon("flush", errno);
  // Closed by hand because the destructor would drop an error reported here.
  if (temporary.close() != 0)
    return abandon("close", errno);
  if (::rename(temporaryPath.c_str(), target.c_str()) != 0)
    return abandon("replace", errno);

  // The rename is a change to the folder, so the folder needs its own flush to make it last.
  // Errors from here on name the folder, as the target is already replaced.
  FileDescriptor folderHandle{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folderHandle.get() < 0)
    return std::unexpected(failure(folder, "open the folder", errno));
  if (fsyncRetrying(folderHandle.get()) != 0) {
    return std::unexpected(failure(folder, "flush the folder", errno));
  }
  return {};
}

std::expected<void, FileError> createFolders(const std::filesystem::path& folder, mode_t mode) {
  if (folder.empty())
    return {};
  std::filesystem::path partial;
  // Builds "a", "a/b", "a/b/c" in turn. Trying mkdir first and looking only on EEXIST leaves no
  // gap in which another process creating the same folder would cause a failure.
  for (const auto& component : folder) {
    partial /= component;
    if (::mkdir(partial.c_str(), mode) == 0) {
      // mkdir applies the umask; the caller asked for this exact mode.
      if (::chmod(partial.c_str(), mode) != 0)
        return std::unexpected(failure(partial, "set the mode of", errno));
      continue;
    }
    if (errno != EEXIST)
      return std::unexpected(failure(partial, "create the folder", errno));
    struct stat status {};
    // stat follows links, so a link to a folder counts as an existing folder; anything else in the
    // way gives ENOTDIR.
    if (::stat(partial.c_str(), &status) != 0)
      return std::unexpected(failure(partial, "inspect", errno));
    if (!S_ISDIR(status.st_mode))
      return std::unexpected(failure(partial, "create the folder", ENOTDIR));
  }
  return {};
}

}  // namespace tessary
