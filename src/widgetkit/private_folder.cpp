/*
 * Takes the rights of group and others off a folder and the files directly in it, and deletes the
 * host's output files, which it knows by name. Rights are changed through an open descriptor, not
 * a path, so the object whose owner and mode were checked is the one that changes. Narrowing and
 * removal both go on past an entry that fails and return the first failure they recorded.
 */
#include "widgetkit/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessary::widgetkit {
namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

FileError failure(const std::filesystem::path& path, std::string operation, int error) {
  return FileError{path, std::move(operation), error, {}};
}

// Takes others' rights off an open file or folder of this user's.
bool narrow(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return false;
  // Another user's file counts as done, not as a failure.
  if (status.st_uid != ::geteuid() || (status.st_mode & kOthers) == 0)
    return true;
  // The mask keeps the owner's bits: 0755 becomes 0700 and 0644 becomes 0600.
  return ::fchmod(fd, status.st_mode & 07700 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) == 0;
}

}  // namespace

std::expected<void, FileError> narrowFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return {};
    return std::unexpected(failure(folder, "open the folder", errno));
  }
  if (!narrow(fd)) {
    // Saved first, because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(failure(folder, "set the mode of", error));
  }
  // From here the stream owns fd: closedir() closes it, and openat() below uses it until then.
  DIR* entries = ::fdopendir(fd);
  if (entries == nullptr) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(failure(folder, "list", error));
  }
  std::expected<void, FileError> result;
  while (const dirent* entry = ::readdir(entries)) {
    // Some file systems report no type, so DT_UNKNOWN goes on to the fstat() check.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
      continue;
    // O_NOFOLLOW with O_NONBLOCK: a link is not followed and a pipe put here does not wait.
    const int file =
        ::openat(fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0)
      continue;  // gone meanwhile, a link, or not ours to read
    struct stat status {};
    // result is tested last, so a file is still narrowed after an earlier one failed.
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) && !narrow(file) && result)
      result = std::unexpected(failure(folder / entry->d_name, "set the mode of", errno));
    ::close(file);
  }
  ::closedir(entries);
  return result;
}

std::expected<void, FileError> forgetAccountOutput(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error)
    return error == std::errc::no_such_file_or_directory
               ? std::expected<void, FileError>()
               : std::unexpected(failure(folder, "list", error.value()));
  std::expected<void, FileError> result;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    const bool written = name == "manifest.json" || name == "current.json" ||
                         name == "index.html" || name.ends_with(".png");
    // is_regular_file() follows links, so links are ruled out before it.
    if (!written || entry.is_symlink(error) || !entry.is_regular_file(error))
      continue;
    // remove() returns false without an error for a file already gone, which is no failure.
    if (!std::filesystem::remove(entry.path(), error) && error && result)
      result = std::unexpected(failure(entry.path(), "remove", error.value()));
  }
  return result;
}

std::expected<void, FileError> makePrivateFolder(const std::filesystem::path& folder) {
  if (auto made = createFolders(folder, 0700); !made)
    return made;
  return narrowFolder(folder);
}

}  // namespace tessary::widgetkit
