/*
 * Runs the file helpers against real files, pipes, devices and folders, and checks both the result
 * and the error a caller would see. Reading is tested for complete contents, for a size bound and
 * for kinds of file that would block or never end. Writing is tested for its promise that a save
 * either replaces the whole file or leaves the old one as it was, with no temporary file beside
 * it. Faults are produced for real, through resource limits, permissions and folders in the way.
 * Process-wide settings changed for such a fault, the umask and the file size limit, are put back
 * before the results are checked.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include "tests/support/scratch_folder.h"

namespace tessary {
namespace {

using testing::entriesOf;
using testing::permissionsOf;
using testing::readFixture;
using testing::ScratchFolder;
using testing::writeFixture;

TEST(ReadWholeFile, ReadsEveryByteOrNamesTheFailure) {
  ScratchFolder folder;
  // The length is given because a string built from the literal alone would end at the NUL, after
  // one byte.
  const std::string binary("a\0b\n\xff", 5);
  const std::string large(200'000, 'x');  // more than one read
  writeFixture(folder / "binary", binary);
  writeFixture(folder / "large", large);
  writeFixture(folder / "empty", "");
  std::filesystem::create_directory(folder / "sub");

  struct Case {
    const char* label;
    std::string name;
    // No value means that the read must fail, and only then is errorNumber looked at.
    std::optional<std::string> expected;
    int errorNumber;
  };
  const Case cases[] = {
      {"bytes kept as they are, NUL included", "binary", binary, 0},
      {"larger than one read", "large", large, 0},
      {"empty file", "empty", std::string(), 0},
      {"missing file", "missing", std::nullopt, ENOENT},
      {"a folder", "sub", std::nullopt, EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = readWholeFile(folder / c.name);
    if (c.expected) {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(*result, *c.expected);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().errorNumber, c.errorNumber);
      // The message must contain the full path, so that a user can tell which file failed.
      EXPECT_NE(result.error().message().find((folder / c.name).string()), std::string::npos);
    }
  }
}

TEST(ReadRegularFile, RefusesOtherKindsAtOnceAndFilesPastTheBoundUnread) {
  ScratchFolder folder;
  writeFixture(folder / "fits", std::string(100, 'x'));
  writeFixture(folder / "over", std::string(101, 'x'));
  // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a reader that
  // does not guard against this hangs the test instead of failing it.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  // The words become part of the error text, "more than a test file may hold"; the number is the
  // largest size still accepted, so 100 bytes pass and 101 do not.
  const ReadBound bound{"a test file", 100};
  struct Case {
    const char* label;
    std::filesystem::path path;
    std::optional<std::size_t> size;  // read whole; nothing: refused
    std::string reason;
  };
  // /dev/zero would supply bytes for ever, so it has to be refused for its kind, not for its size.
  const Case cases[] = {
      {"at the bound", folder / "fits", 100, ""},
      {"one byte over", folder / "over", std::nullopt,
       "101 bytes, more than a test file may hold (100 bytes)"},
      {"a FIFO without a writer", folder / "fifo", std::nullopt,
       "a pipe (FIFO), not a regular file"},
      {"a device that never ends", "/dev/zero", std::nullopt,
       "a character device, not a regular file"},
      {"a folder", folder.path(), std::nullopt, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = readRegularFile(c.path, bound);
    if (c.size) {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(result->size(), *c.size);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), "cannot read " + c.path.string() + ": " + c.reason);
    }
  }
}

TEST(ReadDescriptor, ReadsAPipeUpToTheBoundAndNoFurther) {
  const ReadBound bound{"a reply", 64 * 1024};
  // The writer meets a closed pipe once the reader stops at the bound.
  std::signal(SIGPIPE, SIG_IGN);
  // Nothing, a little, exactly the bound, one byte more, and 1 MB, which is far more than a pipe
  // usually holds at once.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{64 * 1024},
                                 std::size_t{64 * 1024 + 1}, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The writer needs its own thread: once the pipe is full, write waits for a reader, so writing
    // first and reading afterwards on one thread would never finish.
    std::thread writer([&] {
      const std::string bytes(size, 'y');
      std::size_t at = 0;
      while (at < bytes.size()) {
        const ssize_t count = ::write(ends[1], bytes.data() + at, bytes.size() - at);
        if (count <= 0)
          break;  // the reader stopped at the bound and closed its end
        // A write to a pipe may take only part of the bytes, so the loop goes on from where the
        // last one stopped.
        at += static_cast<std::size_t>(count);
      }
      ::close(ends[1]);
    });
    auto read = readDescriptor(ends[0], "standard input", bound);
    ::close(ends[0]);
    // Joined only after the reading end is closed. With 1 MB the writer is still waiting on a full
    // pipe when the reader stops at the bound, and only the close makes its write fail and the
    // thread end.
    writer.join();
    if (size <= bound.bytes) {
      ASSERT_TRUE(read.has_value()) << read.error().message();
      EXPECT_EQ(read->size(), size);
    } else {
      ASSERT_FALSE(read.has_value());
      // Unlike the message for a regular file, this one gives no actual size: a pipe does not tell
      // its length in advance, and the reader stops once the bound is passed.
      EXPECT_EQ(read.error().message(),
                "cannot read standard input: more than a reply may hold (64 KB)");
    }
  }
}

// Units are steps of 1024 with at most one decimal shown: 1536 / 1024 = 1.5, while 307203 / 1024
// is about 300.003 and is written as plain 300.
TEST(SizeText, SaysSizesAsPeopleReadThem) {
  EXPECT_EQ(sizeText(1), "1 byte");
  EXPECT_EQ(sizeText(1023), "1023 bytes");
  EXPECT_EQ(sizeText(1024), "1 KB");
  EXPECT_EQ(sizeText(1536), "1.5 KB");
  EXPECT_EQ(sizeText(16u << 20), "16 MB");
  EXPECT_EQ(sizeText(307203), "300 KB");
}

TEST(WriteFileAtomically, CreatesOrReplacesWithTheGivenModeAndLeavesNothingBehind) {
  struct Case {
    const char* label;
    // No value means that the target does not exist before the save.
    std::optional<std::string> old;
    mode_t mode;
  };
  // The old contents are longer than the new ones, so a save that wrote over the file without
  // shortening it would leave a tail behind.
  const Case cases[] = {
      {"new file, default mode", std::nullopt, 0600},
      {"replaces an existing file", "old contents that are longer", 0600},
      {"other mode", "old", 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder folder;
    const auto target = folder / "feed-cache.json";
    if (c.old)
      writeFixture(target, *c.old);
    auto saved = writeFileAtomically(target, R"({"dict":[]})", c.mode);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    EXPECT_EQ(readFixture(target), R"({"dict":[]})");
    EXPECT_EQ(permissionsOf(target), c.mode);
    // The exact set of names also shows that no temporary file was left next to the target.
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{"feed-cache.json"});
  }
}

TEST(WriteFileAtomically, DefaultModeIsOwnerOnlyWhateverTheUmask) {
  ScratchFolder folder;
  // A umask of 0 takes no permission away, so the file shows exactly the mode the function asked
  // for. The old umask is put back before the first assertion, which could leave the test early.
  mode_t previous = ::umask(0);
  auto saved = writeFileAtomically(folder / "file", "x");
  ::umask(previous);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(permissionsOf(folder / "file"), 0600u);
}

// Limits the size of files this process may write, as a full disk would, for one call.
std::expected<void, FileError> withFileSizeLimit(
    rlim_t bytes, const std::function<std::expected<void, FileError>()>& work) {
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error that the code under test can report.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limited = previous;
  // Only the soft limit is lowered. The hard limit stays, because a process without privileges
  // could not raise it again afterwards.
  limited.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limited);
  auto result = work();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  return result;
}

// Tests run as root in CI, where a read-only folder does not stop writes, so the faults are
// ones that stop root too: a write that runs out of room, a target that is a folder, a
// folder that does not exist (and, for other users, a read-only folder).
TEST(WriteFileAtomically, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string old = "previous contents";
  // 64 KB against a limit of 1024 bytes, so the write breaks off after it has begun, with part of
  // the data already in the file.
  const std::string replacement(64 * 1024, 'n');

  struct Case {
    const char* label;
    // May be empty when the fault needs no preparation; the loop checks before calling it.
    std::function<void(const ScratchFolder&)> prepare;
    std::string targetName;
    std::function<std::expected<void, FileError>(const std::filesystem::path&)> save;
    std::string failedStep;
    bool onlyWhenNotRoot = false;
  };
  auto plainSave = [&](const std::filesystem::path& target) {
    return writeFileAtomically(target, replacement);
  };
  const Case cases[] = {
      {"the disk fills up while writing",
       {},
       "feed-cache.json",
       [&](const std::filesystem::path& target) {
         return withFileSizeLimit(1024, [&] { return writeFileAtomically(target, replacement); });
       },
       "write"},
      {"the target is a folder",
       [](const ScratchFolder& f) {
         // A file cannot be renamed over a folder, not even by root. The temporary file is already
         // written when this fails, so the case shows that it is removed again.
         std::filesystem::create_directory(f / "taken");
         writeFixture(f / "taken" / "inside", "kept");
       },
       "taken", plainSave, "replace"},
      {"the folder does not exist",
       {},
       "missing/feed-cache.json",
       plainSave,
       "create a temporary file for"},
      {"a read-only folder",
       [](const ScratchFolder& f) {
         std::filesystem::permissions(
             f.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
       },
       "feed-cache.json", plainSave, "create a temporary file for", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Root may write to a folder whatever its permissions say, so the save would succeed and the
    // case would prove nothing.
    if (c.onlyWhenNotRoot && ::geteuid() == 0)
      continue;
    ScratchFolder folder;
    writeFixture(folder / "feed-cache.json", old);
    if (c.prepare)
      c.prepare(folder);
    // Taken after the preparation, so that the folder it made counts as present before the save
    // and not as something left behind.
    const auto before = entriesOf(folder.path());

    auto saved = c.save(folder / c.targetName);

    // Gives back the write permission that one case removed. It comes before the assertions, so a
    // failing one does not leave behind a folder whose contents cannot be deleted.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    ASSERT_FALSE(saved.has_value());
    // The failed step tells the faults apart: a save that failed earlier than planned would
    // otherwise pass unnoticed.
    EXPECT_EQ(saved.error().operation, c.failedStep);
    EXPECT_EQ(readFixture(folder / "feed-cache.json"), old);
    EXPECT_EQ(entriesOf(folder.path()), before);
  }
}

TEST(CreateFolders, CreatesMissingFoldersWithTheModeAndAcceptsExistingOnes) {
  ScratchFolder folder;
  // With this umask a requested 0700 becomes 0500, so "b" could not be made inside "a" by an
  // ordinary user. The function has to set the mode itself.
  mode_t previous = ::umask(0277);  // would leave the folders unwritable
  auto created = createFolders(folder / "a" / "b", 0700);
  auto again = createFolders(folder / "a" / "b", 0700);
  ::umask(previous);
  ASSERT_TRUE(created.has_value());
  EXPECT_TRUE(again.has_value());
  EXPECT_EQ(permissionsOf(folder / "a"), 0700u);
  EXPECT_EQ(permissionsOf(folder / "a" / "b"), 0700u);

  writeFixture(folder / "file", "");
  // A plain file stands where a folder is needed; it must be reported, not replaced.
  auto blocked = createFolders(folder / "file" / "c", 0700);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().errorNumber, ENOTDIR);
}

}  // namespace
}  // namespace tessary
