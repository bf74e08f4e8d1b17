// Whole-file reading and the one atomic write that every file this program writes goes
// through: a reader sees either the old file or the new one, never a partial file.
//
//   auto bytes = tessary::readWholeFile(path);              // expected<string, FileError>
//   if (auto saved = tessary::writeFileAtomically(path, text); !saved) report(saved.error());
//
// Free functions without shared state; safe to call from any thread. Two writers of the same
// file race only in that the last rename wins; each result is still a whole file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessary {

// A failed file operation: what was attempted, on which path, and the system's reason.
struct FileError {
  std::filesystem::path path;
  std::string operation;  // e.g. "open", "write", "rename"
  int errorNumber = 0;    // errno
  std::string reason;     // said instead of the system's reason when set

  // One line, e.g. "cannot open /x/feed-cache.json: No such file or directory".
  std::string message() const;
};

// The kind of file a read expects and the most bytes one may hold. Every kind has a bound
// that fits the largest real file with a wide margin, so that a device, a runaway file or a
// file of another kind cannot make the program read without end.
struct ReadBound {
  std::string_view kind;  // e.g. "a settings file", said when the bound is passed
  std::size_t bytes = 0;
};

// Small files of the program's own (a remembered port, window places).
inline constexpr ReadBound kSmallStateFile{"a state file", 1u << 20};
// A secret or a token file: a few lines.
inline constexpr ReadBound kSecretFileBound{"a secret file", 64u << 10};

// Reads every byte of a regular file. Anything but a regular file (a pipe, a device, a
// socket, a folder) fails at once by its kind, without waiting: the file is opened
// non-blocking and judged by fstat before a byte is read. A file larger than the bound fails
// with its size and the bound ("cannot read F: 2 GB (2147483648 bytes), more than a settings
// file may hold (1 MB)"); one that grows past it while read fails the same way.
std::expected<std::string, FileError> readRegularFile(const std::filesystem::path& path,
                                                      ReadBound bound);

// readRegularFile under a bound of 1 GB, for the tests' and tools' own files; the programs
// name the kind of every file they read.
std::expected<std::string, FileError> readWholeFile(const std::filesystem::path& path);

// The same, for a file in a folder that another program shares, with the rules of
// checkTrusted below; a final symbolic link is not followed.
std::expected<std::string, FileError> readTrustedFile(const std::filesystem::path& path,
                                                      ReadBound bound);

// Reads a file that holds a secret. As ssh asks of a private key, it must be a regular file
// of this user's that nobody else may read or write.
std::expected<std::string, FileError> readPrivateFile(const std::filesystem::path& path,
                                                      ReadBound bound);

// Reads an open descriptor (standard input, say) to its end under the same bound; `name` is
// what the error calls it. A pipe is read as it comes; a folder is refused.
std::expected<std::string, FileError> readDescriptor(int fd, const std::filesystem::path& name,
                                                     ReadBound bound);

// "1 MB", "2.5 GB", "300 bytes": a size for a message.
std::string sizeText(std::uintmax_t bytes);

// A file or folder that decides what this program does or whom it signs in as (the
// settings, the shared suite and its folders) must belong to this user (or root) and be
// writable by nobody else; a symbolic link is judged by itself, not by what it names. A
// missing path passes: there is nothing to trust yet.
std::expected<void, FileError> checkTrusted(const std::filesystem::path& path);
// checkTrusted for the path and every folder above it; a folder open to all with the sticky
// bit (/tmp) passes, as nobody can replace another's entries in it.
std::expected<void, FileError> checkTrustedPath(const std::filesystem::path& path);

// Writes bytes to a temporary file beside the target (created exclusively with the given
// mode), flushes it to disk, renames it over the target and flushes the folder. On any
// failure before the rename the target is untouched and the temporary file is removed.
// The folder must exist. A failure to flush the folder after the rename is still reported:
// the new content is then in place but may not survive a power loss.
std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& target,
                                                   std::string_view bytes, mode_t mode = 0600);

// Creates a folder and any missing parents; every folder it creates gets the given mode
// (exactly, whatever the umask). Existing folders are left as they are.
std::expected<void, FileError> createFolders(const std::filesystem::path& folder,
                                             mode_t mode = 0700);

}  // namespace tessary
