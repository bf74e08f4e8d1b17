// Both programs given odd files and arguments, as a new user might: every file is judged by
// its kind and size before it is read, every settings error says where and what, the host
// lock holds for --once too, and a failed write is never reported as success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

using testing::programBeside;
using testing::ProgramRun;
using testing::runProgram;
using testing::ScratchFolder;
using testing::writeFixture;

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Gives each test a home folder of its own, so that the settings and variables of whoever runs the
// tests do not reach the programs. run and shell both pass environment(), whose XDG_CONFIG_HOME is
// the folder settingsFile() builds on; a change to one of the two needs the same change in the
// other, or the programs no longer find the settings written here.
class OddInputs : public ::testing::Test {
 protected:
  std::vector<std::string> environment() const {
    // The old values go before the new ones are added, because a name that stands twice in an
    // environment leaves it open which value a program sees. The "=" in HOME= limits it to that
    // one variable, while TESSARY_ stands for a whole family of them.
    std::vector<std::string> environment = testing::environmentWithout(
        {"TESSARY_", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME=", "HOME="});
    environment.push_back("HOME=" + home_.path().string());
    environment.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    environment.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
    environment.push_back("XDG_STATE_HOME=" + (home_ / "state").string());
    return environment;
  }

  ProgramRun run(std::string_view program, std::vector<std::string> arguments) const {
    return runProgram(programBeside(program), std::move(arguments), environment(),
                      home_ / "captures");
  }

  // A shell line with the program as $0: for redirections (/dev/full, /dev/zero on standard
  // input) and limits the test itself must not take.
  ProgramRun shell(std::string_view program, const std::string& line) const {
    // The path is handed over as an argument instead of being pasted into the line, so a quoted
    // "$0" survives spaces in it. A line that starts with exec replaces the shell, and the status
    // that comes back is the program's own.
    return runProgram("/bin/sh", {"-c", line, programBeside(program).string()}, environment(),
                      home_ / "captures");
  }

  fs::path settingsFile() const { return home_ / "config" / "tessary" / "widget.toml"; }

  void writeSettings(const std::string& text) const {
    fs::create_directories(settingsFile().parent_path());
    writeFixture(settingsFile(), text);
    // The mode is set outright to 0600, so it does not depend on the umask the tests run under.
    fs::permissions(settingsFile(), fs::perms::owner_read | fs::perms::owner_write);
  }

  ScratchFolder home_;
};

TEST_F(OddInputs, EveryFileIsJudgedByItsKindAndSizeBeforeItIsRead) {
  const fs::path fifo = home_ / "fifo";
  // Nothing ever opens the other end. A program that opened this FIFO for reading in the ordinary
  // way would wait for a writer until the run is cut off, which the timedOut check below would
  // show.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = home_ / "folder";
  fs::create_directory(folder);
  const fs::path loop = home_ / "loop";
  // The link points at itself, so following it never reaches a file and the system gives up with
  // ELOOP, the "Too many levels of symbolic links" of the last case.
  fs::create_symlink(loop, loop);
  // Sparse: 17 MB that take no room on the disk, one more than the cache's and the replies'
  // 16 MB bound.
  const fs::path big = home_ / "big.json";
  writeFixture(big, "");
  fs::resize_file(big, 17u << 20);
  // 17 << 20 is 17 × 1048576 = 17825792 bytes, the exact figure the messages must show.
  const std::string bigSize = "17 MB (17825792 bytes)";

  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::string err;  // the whole of standard error
  };
  // Missing files, folders and link loops are reported in the system's words, pipes and devices in
  // the program's own. The words for the bound depend on what the file was to be, an API reply or
  // a cache file, although both stop at 16 MB.
  const Case cases[] = {
      {"a FIFO to decode",
       {"decode", "tweets", fifo.string()},
       "decode: cannot read " + fifo.string() + ": a pipe (FIFO), not a regular file\n"},
      {"a FIFO as the cache",
       {"cache", "show", fifo.string()},
       "cache: cannot read " + fifo.string() + ": a pipe (FIFO), not a regular file\n"},
      {"a FIFO as the cache to dump",
       {"cache", "dump", fifo.string()},
       "cache: cannot read " + fifo.string() + ": a pipe (FIFO), not a regular file\n"},
      {"a folder to decode",
       {"decode", "lists", folder.string()},
       "decode: cannot read " + folder.string() + ": Is a directory\n"},
      {"a device to decode",
       {"decode", "user", "/dev/zero"},
       "decode: cannot read /dev/zero: a character device, not a regular file\n"},
      {"a device as the cache",
       {"cache", "show", "/dev/urandom"},
       "cache: cannot read /dev/urandom: a character device, not a regular file\n"},
      {"a device as the tweets to draw",
       {"render", "--tweets", "/dev/zero", "--out", (home_ / "x.png").string()},
       "render: cannot read /dev/zero: a character device, not a regular file\n"},
      {"tweets to draw past the bound",
       {"render", "--tweets", big.string(), "--out", (home_ / "x.png").string()},
       "render: cannot read " + big.string() + ": " + bigSize +
           ", more than an API reply may hold (16 MB)\n"},
      {"a cache past the bound",
       {"cache", "dump", big.string()},
       "cache: cannot read " + big.string() + ": " + bigSize +
           ", more than a cache file may hold (16 MB)\n"},
      {"a reply past the bound",
       {"decode", "tweets", big.string()},
       "decode: cannot read " + big.string() + ": " + bigSize +
           ", more than an API reply may hold (16 MB)\n"},
      {"a missing file",
       {"decode", "tweets", (home_ / "missing").string()},
       "decode: cannot read " + (home_ / "missing").string() + ": No such file or directory\n"},
      {"a symbolic link loop",
       {"cache", "show", loop.string()},
       "cache: cannot read " + loop.string() + ": Too many levels of symbolic links\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ProgramRun result = run("tessaryctl", c.arguments);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
  }

  // A picture file is judged the same way once the tweets read.
  const fs::path reply = home_ / "reply.json";
  // An empty array is a reply that reads without error, so render gets past --tweets and the
  // folder given as the picture is what stops it.
  writeFixture(reply, "[]");
  const ProgramRun picture =
      run("tessaryctl", {"render", "--tweets", reply.string(), "--picture", folder.string(),
                         "--out", (home_ / "x.png").string()});
  EXPECT_EQ(picture.status, 1);
  EXPECT_EQ(picture.err, "render: cannot read " + folder.string() + ": Is a directory\n");

  // Standard input is read under the same bound: an endless one stops at it.
  const ProgramRun endless = shell("tessaryctl", "exec \"$0\" decode tweets - </dev/zero");
  // The same device is refused for its kind when named as a file. As standard input it has no size
  // to ask for beforehand, so the bound has to trip on the bytes read, and the message can give no
  // total.
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(endless.err,
            "decode: cannot read standard input: more than an API reply may hold (16 MB)\n");
}

TEST_F(OddInputs, ASettingsFileOfKindOrShapeTheParserCannotTakeStopsInOneLine) {
  const std::string file = settingsFile().string();
  // One "a" and 50 000 times ".a" make 50 001 parts in 100 001 bytes. That is well below the 256
  // KB a settings file may hold, so the depth check has to refuse it and not the size check. A
  // parser that went one call deeper for each part could run out of stack here.
  std::string deepKey = "a";
  for (int i = 0; i < 50'000; ++i)
    deepKey += ".a";  // about 100 KB
  std::string deepTable = "[a";
  for (int i = 0; i < 50'000; ++i)
    deepTable += ".a";
  struct Case {
    const char* label;
    std::string text;
    std::string err;
  };
  // The table stands below a comment line, hence the 2 in its message. The oversized file is a
  // single comment, "# " and 300 × 1024 letters and a line end, 2 + 307200 + 1 = 307203 bytes, so
  // nothing but its size can be wrong with it.
  const Case cases[] = {
      {"a key of 50 000 parts", deepKey + " = 1\n",
       file +
           ":1: a key or table name of more than 16 dotted parts (no setting has more than one)\n"},
      {"a table of 50 000 parts", "# the widget\n" + deepTable + ".b]\n",
       file +
           ":2: a key or table name of more than 16 dotted parts (no setting has more than one)\n"},
      {"arrays nested 50 000 deep", "entitled_groups = " + std::string(50'000, '[') + "\n",
       file + ":1: arrays or tables nested more than 16 deep\n"},
      {"a file past the bound", "# " + std::string(300 * 1024, 'x') + "\n",
       "tessaryctl: " + file + ": cannot read " + file +
           ": 300 KB (307203 bytes), more than a settings file may hold (256 KB)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeSettings(c.text);
    // status says the settings do not read with its documented 2; logout fails as it does.
    for (const auto& [command, status] : {std::pair{"status", 2}, std::pair{"logout", 1}}) {
      SCOPED_TRACE(command);
      const ProgramRun result = run("tessaryctl", {command});
      EXPECT_EQ(result.status, status);
      // The search starts at the file's path, which cuts the "tessaryctl: " in front of the size
      // message and leaves the other expectations whole. The expected text ends in its line break,
      // so the message must end there too.
      EXPECT_TRUE(contains(result.err, c.err.substr(c.err.find(file)))) << result.err;
      // Exactly one line break means that no second error and no usage text follows.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
  // The other program reads the same settings file and must refuse it as well, even for a demo
  // run.
  writeSettings(deepKey + " = 1\n");
  const ProgramRun widget =
      run("tessary-widget", {"--once", "--demo", "--state", (home_ / "demo").string()});
  EXPECT_EQ(widget.status, 2);
  EXPECT_TRUE(contains(widget.err, file + ":1: a key or table name of more than 16")) << widget.err;

  // A FIFO in the settings' place is refused at once instead of waiting for a writer.
  fs::remove(settingsFile());
  // mkfifo fails where the name already exists, so the file from the cases above has to be removed
  // first.
  ASSERT_EQ(::mkfifo(settingsFile().c_str(), 0600), 0);
  const ProgramRun fifo = run("tessaryctl", {"status"});
  EXPECT_FALSE(fifo.timedOut);
  EXPECT_EQ(fifo.status, 2);
  EXPECT_TRUE(contains(fifo.err, "cannot read " + file + ": a pipe (FIFO), not a regular file"))
      << fifo.err;
}

TEST_F(OddInputs, EverySettingsErrorNamesItsFileLineAndSettingWithWhatItTakes) {
  const std::string file = settingsFile().string();
  struct Case {
    const char* label;
    std::string text;
    std::string err;  // the whole of standard error
  };
  const Case cases[] = {
      {"color_scheme", "# mine\ncolor_scheme = \"purple\"\n",
       file + ":2: color_scheme: expected light or dark, got 'purple'\n"},
      {"desktop_window_type", "desktop_window_type = \"floating\"\n",
       file + ":1: desktop_window_type: expected dock, desktop or normal, got 'floating'\n"},
      {"desktop_position", "\n\ndesktop_position = \"middle 1 2\"\n",
       file + ":3: desktop_position: expected a corner (top-left, top-right, bottom-left or "
              "bottom-right) and two margins of 0 to 10000 points, e.g. \"top-right 24 48\", got "
              "'middle 1 2'\n"},
      {"desktop_families", "desktop_families = [\"systemMedium\", \"systemSmall\"]\n",
       file + ":1: desktop_families: expected systemMedium, systemLarge or both (comma-separated), "
              "got 'systemSmall'\n"},
      {"a size as a list of numbers", "medium_size = [338, 158]\n",
       file + ":1: medium_size: expected WIDTHxHEIGHT, e.g. 338x158\n"},
      {"a port out of range", "serve_port = 70000\n",
       file + ":1: serve_port: expected a port number between 0 and 65535\n"},
      {"a missing closing quote", "consumer_key = \"abc\nserve_port = 1\n",
       file + ":1: a text value without its closing quote (\")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeSettings(c.text);
    // The settings do not read: status says so with its documented status.
    const ProgramRun status = run("tessaryctl", {"status"});
    EXPECT_EQ(status.status, 2);
    // The whole of standard error is compared, so an added prefix or a second message fails the
    // case.
    EXPECT_EQ(status.err, c.err);
  }

  // The flags' own errors name the flag that was typed, with the range.
  fs::remove(settingsFile());
  // With the settings file gone, the last case's error cannot get in ahead of the flag's. 1e300
  // still fits a double, so it parses as a number and only the range check can turn it down.
  const ProgramRun wait = run(
      "tessary-widget", {"--once", "--host-time-limit", "1e300", "--out", (home_ / "o").string()});
  EXPECT_EQ(wait.status, 2);
  EXPECT_EQ(wait.err,
            "tessary-widget: --host-time-limit takes a number from 0.001 to 1000000000, not "
            "'1e300'\nUsage: tessary-widget [OPTIONS]\n");
}

TEST_F(OddInputs, ARelativePathInTheSettingsFileIsTakenAgainstTheFilesFolder) {
  writeSettings("app_group_root = \"groups\"\n");
  const ProgramRun status = run("tessaryctl", {"status"});
  // Status 1 and not 2: the settings themselves were read, and 2 is what status returns when they
  // cannot be.
  EXPECT_EQ(status.status, 1) << status.err;
  // The relative "groups" must end up beside widget.toml, not under the folder the program was
  // started from.
  const fs::path expected = settingsFile().parent_path() / "groups";
  EXPECT_TRUE(contains(status.out, "Shared suite: " + expected.string() + "/")) << status.out;
}

// Each write to /dev/full fails with ENOSPC. Output as short as this can sit in a buffer until the
// program ends, so the error may appear only at the last flush; a program that did not check that
// flush would exit with 0 and its output lost.
TEST_F(OddInputs, AFailedWriteToStandardOutputFailsInOneLine) {
  const fs::path cache = home_ / "feed-cache.json";
  // Both inputs are as small as they can be and still read, so writing the result is the one step
  // left to fail.
  writeFixture(cache, R"({"dict":[]})");
  const fs::path reply = home_ / "reply.json";
  writeFixture(reply, "[]");
  struct Case {
    const char* program;
    std::string arguments;
  };
  const Case cases[] = {
      {"tessaryctl", "--help"},
      {"tessaryctl", "decode tweets " + reply.string()},
      {"tessaryctl", "cache dump " + cache.string()},
      {"tessary-widget", "--help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
    // Only standard output goes to /dev/full; standard error is still captured, so the message can
    // be compared.
    const ProgramRun result = shell(c.program, "exec \"$0\" " + c.arguments + " >/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(c.program) +
                              ": cannot write to standard output: No space left on device\n");
  }
}

TEST_F(OddInputs, OnceLeavesAFolderAnotherHostHoldsAndFindsAFullOneFirst) {
  // Another host holds the folder: the lock as a host takes it, its pid inside.
  const fs::path held = home_ / "held";
  fs::create_directories(held);
  // An flock lock belongs to the open file, so the program's own open of host.lock conflicts with
  // this one. O_CLOEXEC keeps the descriptor out of the program that is started.
  const int fd = ::open((held / "host.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string pid = std::to_string(::getpid());
  // The pid is written with a line end, hence the size plus one. The message must quote this
  // number, which shows that it was read from the lock file.
  ASSERT_EQ(::write(fd, (pid + "\n").data(), pid.size() + 1), static_cast<ssize_t>(pid.size() + 1));
  // Both addresses point at this machine, so a host that wrongly went on would still send nothing
  // outside.
  const std::vector<std::string> settings = {"--set", "api_base_address=http://127.0.0.1:9/1.1/",
                                             "--set",
                                             "oauth_base_address=http://127.0.0.1:9/oauth/"};
  std::vector<std::string> arguments = {"--once", "--out", held.string()};
  arguments.insert(arguments.end(), settings.begin(), settings.end());
  // The descriptor stays open until the run is over; closing it earlier would release the lock and
  // leave the folder free to take.
  const ProgramRun once = run("tessary-widget", arguments);
  ::close(fd);
  EXPECT_EQ(once.status, 1);
  EXPECT_TRUE(contains(once.err, held.string() + " is used by another host (process " + pid + ")"))
      << once.err;
  EXPECT_EQ(std::count(once.err.begin(), once.err.end(), '\n'), 1) << once.err;
  // A manifest here would mean the program wrote into the folder in spite of the other host's
  // lock.
  EXPECT_FALSE(fs::exists(held / "manifest.json"));

  // A folder that takes no bytes (here: no file may grow, as on a full disk) is said before
  // the run, in one line; standard error goes through a pipe, which the limit leaves alone.
  const fs::path full = home_ / "full";
  // Growing a file past ulimit -f normally kills the process with SIGXFSZ. Ignoring the signal,
  // which lasts across exec, makes the write fail with EFBIG instead, the "File too large" of the
  // message. The redirections apply from left to right: standard error joins the pipe first, then
  // standard output is thrown away. cat runs outside the limited subshell, so it can still pass
  // the text on. The closing exit 0 hides the program's status, which is why only the text is
  // compared.
  const ProgramRun filled =
      shell("tessary-widget",
            "(trap '' XFSZ; ulimit -f 0; exec \"$0\" --once --out " + full.string() +
                " --set api_base_address=http://127.0.0.1:9/1.1/ --set "
                "oauth_base_address=http://127.0.0.1:9/oauth/) 2>&1 >/dev/null | cat >&2; exit 0");
  EXPECT_EQ(filled.err,
            "host: cannot write to the output folder " + full.string() + ": File too large\n");
}

TEST_F(OddInputs, ArgumentsThatCannotBeMeantAreRefusedWithTheReason) {
  const fs::path reply = home_ / "reply.json";
  writeFixture(reply, "[]");
  struct Case {
    const char* label;
    const char* program;
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  // Status 2 goes with arguments that can be refused as they stand. Rendering onto a folder gives
  // 1, because "Is a directory" depends on what the path turns out to be and not on how it is
  // written.
  const Case cases[] = {
      {"render to '-'",
       "tessaryctl",
       {"render", "--tweets", reply.string(), "--out", "-"},
       2,
       "render: --out names the PNG file to write (not '-': the command's report goes to standard "
       "output)\n"},
      {"render to ''",
       "tessaryctl",
       {"render", "--tweets", reply.string(), "--out", ""},
       2,
       "render: --out names the PNG file to write (not '': the command's report goes to standard "
       "output)\n"},
      {"render into a folder",
       "tessaryctl",
       {"render", "--tweets", reply.string(), "--out", home_.path().string()},
       1,
       "render: cannot replace " + home_.path().string() + ": Is a directory\n"},
      {"render at a scale out of range",
       "tessaryctl",
       {"render", "--tweets", reply.string(), "--out", "x.png", "--scale", "9"},
       2,
       "tessaryctl render: --scale takes a number from 1 to 4, not '9'\n"
       "Usage: tessaryctl render [OPTIONS] --tweets FILE --out FILE\n"},
      {"the widget's --out ''",
       "tessary-widget",
       {"--once", "--out", ""},
       2,
       "host: --out: expected a folder, got an empty value\n"},
      {"sign with a method that is no token",
       "tessaryctl",
       {"sign", "--method", "G ET", "--url", "https://h/1.1/a.json", "--consumer-key", "k",
        "--nonce", "n", "--timestamp", "1"},
       2,
       "sign: the method 'G ET' is not an HTTP method (letters, digits and !#$%&'*+-.^_`|~, e.g. "
       "GET or POST)\n"},
      {"sign with a timestamp that is no number",
       "tessaryctl",
       {"sign", "--url", "https://h/1.1/a.json", "--consumer-key", "k", "--nonce", "n",
        "--timestamp", "abc"},
       2,
       "sign: the timestamp 'abc' is not a number of seconds since 1970 (digits only)\n"},
  };
  // The local variable hides the method of the same name from its own declaration on, so this-> is
  // needed to call it.
  std::vector<std::string> environment = this->environment();
  // The signing secret comes through the environment, not as an argument. environment() strips
  // TESSARY_ variables, so it is added afterwards; without it the sign cases could stop at the
  // missing secret before they reach the method or the timestamp.
  environment.push_back("TESSARY_CONSUMER_SECRET=s");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Calls runProgram directly, because run() would pass the fixture's environment without the
    // secret.
    const ProgramRun result =
        runProgram(programBeside(c.program), c.arguments, environment, home_ / "captures");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST_F(OddInputs, TheNoDisplayLineNamesTheDisplay) {
  std::vector<std::string> environment;
  // environment() returns a new vector that lives as long as the loop, so its strings can be moved
  // out. Both display variables are dropped: a WAYLAND_DISPLAY left in place could give the
  // toolkit a display that works, and the expected error would not come.
  for (std::string& variable : this->environment()) {
    if (!variable.starts_with("DISPLAY=") && !variable.starts_with("WAYLAND_DISPLAY="))
      environment.push_back(std::move(variable));
  }
  // A display number no test server takes (xvfb-run -a counts up from 99).
  environment.push_back("DISPLAY=:7913");
  const ProgramRun result = runProgram(programBeside("tessary-widget"),
                                       {"--desktop", "--out", (home_ / "out").string(), "--set",
                                        "api_base_address=http://127.0.0.1:9/1.1/", "--set",
                                        "oauth_base_address=http://127.0.0.1:9/oauth/"},
                                       environment, home_ / "captures");
  EXPECT_EQ(result.status, 1);
  // The message must repeat the DISPLAY value that was tried. It is searched for and not compared
  // whole, which leaves room for other lines on standard error.
  EXPECT_TRUE(contains(result.err,
                       "host: the desktop windows could not open the display (DISPLAY=:7913)\n"))
      << result.err;
}

}  // namespace
}  // namespace tessary
