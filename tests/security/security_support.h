// Helpers shared by the security tests: a private temporary home, running the two programs with
// a chosen environment under a bounded wait, and searching text and whole folder trees for
// known secrets in the forms they could leak in.
//
//   TempHome home;
//   ProgramRun run = runProgram(widgetProgram(), {"--once"}, home.environment());
//   EXPECT_EQ(findLeak(run.out, secrets), "");
//
// Single-threaded helpers; each test owns its TempHome.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace tessary::security {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeText(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A fresh folder that plays the user's home: settings, data and temporary files all go below
// it, so that a test can walk everything a program wrote.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (fs::temp_directory_path() / "tessary-security-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    path_ = root_ / "home";
    fs::create_directories(path_ / "tmp");
  }
  ~TempHome() { fs::remove_all(root_); }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const fs::path& path() const { return path_; }
  // Where a run's standard output and error are kept: beside the home, not in it, so that a
  // walk of the home sees only what the programs wrote.
  fs::path captures(std::string_view label) const { return root_ / "captures" / label; }
  fs::path configHome() const { return path_ / "config"; }
  fs::path dataHome() const { return path_ / "data"; }

  // This process's environment without anything that could point a program elsewhere, with
  // HOME, XDG_*_HOME and TMPDIR inside this folder, plus `extra` ("NAME=value").
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> result;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view text(*variable);
      if (text.starts_with("TESSARY_") || text.starts_with("XDG_") || text.starts_with("HOME=") ||
          text.starts_with("TMPDIR=")) {
        continue;
      }
      result.emplace_back(text);
    }
    result.push_back("HOME=" + path_.string());
    result.push_back("XDG_CONFIG_HOME=" + configHome().string());
    result.push_back("XDG_DATA_HOME=" + dataHome().string());
    result.push_back("XDG_CACHE_HOME=" + (path_ / "cache").string());
    result.push_back("XDG_STATE_HOME=" + (path_ / "state").string());
    result.push_back("TMPDIR=" + (path_ / "tmp").string());
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
  }

 private:
  fs::path root_;
  fs::path path_;
};

inline fs::path programBeside(std::string_view name) {
  // The test binary and the programs share one output folder.
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}
inline fs::path widgetProgram() {
  return programBeside("tessary-widget");
}
inline fs::path controlProgram() {
  return programBeside("tessaryctl");
}

struct ProgramRun {
  int status = -1;  // exit status; -1 when it did not exit on its own in time
  std::string out;
  std::string err;
};

// Runs a program to its end with the given environment, standard input from `input` (or
// /dev/null), standard output and error captured in files under `captures`. A program still
// running after `limit` is killed and reported with status -1.
inline ProgramRun runProgram(const fs::path& program, std::vector<std::string> arguments,
                             std::vector<std::string> environment, const fs::path& captures,
                             const fs::path& input = "/dev/null",
                             std::chrono::seconds limit = std::chrono::seconds(60)) {
  arguments.insert(arguments.begin(), program.string());
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment)
    envp.push_back(variable.data());
  envp.push_back(nullptr);

  fs::create_directories(captures);
  const fs::path outFile = captures / "stdout.txt";
  const fs::path errFile = captures / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t child = 0;
  ProgramRun run;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  } else if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  run.out = readText(outFile);
  run.err = readText(errFile);
  return run;
}

// RFC 3986 percent-encoding of everything but the unreserved characters (the OAuth form).
inline std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      result += static_cast<char>(c);
    } else {
      result += '%';
      result += kHex[c >> 4];
      result += kHex[c & 15];
    }
  }
  return result;
}

inline std::string lowercase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// What must never show: each secret as given and percent-encoded (once and twice, as in a
// signature base string), and the text of an Authorization header.
struct Forbidden {
  std::vector<std::string> secrets;
  bool headers = true;
};

// The first forbidden text found in `text` (described, never the secret itself, so that a
// failing test does not print it either), or "" when the text is clean.
inline std::string findLeak(std::string_view text, const Forbidden& forbidden) {
  for (std::size_t index = 0; index < forbidden.secrets.size(); ++index) {
    const std::string& secret = forbidden.secrets[index];
    const std::string once = percentEncoded(secret);
    const std::string twice = percentEncoded(once);
    const std::string lowerText = lowercase(text);
    for (const std::string& form : {secret, once, twice}) {
      if (text.find(form) != std::string_view::npos ||
          lowerText.find(lowercase(form)) != std::string::npos) {
        return "secret #" + std::to_string(index) + (form == secret ? " (plain)" : " (encoded)");
      }
    }
  }
  if (forbidden.headers) {
    const std::string lowerText = lowercase(text);
    for (const char* header : {"authorization:", "oauth oauth_", "oauth_signature"}) {
      if (lowerText.find(header) != std::string::npos)
        return std::string("header text \"") + header + "\"";
    }
  }
  return "";
}

struct FileLeak {
  fs::path file;
  std::string what;
};

// Walks every regular file under `root` (symbolic links are not followed) except `skipped`,
// and lists those that hold forbidden text.
inline std::vector<FileLeak> findLeaksUnder(const fs::path& root, const Forbidden& forbidden,
                                            const std::set<fs::path>& skipped = {}) {
  std::vector<FileLeak> leaks;
  if (!fs::exists(root))
    return leaks;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.is_symlink() || skipped.contains(entry.path()))
      continue;
    if (std::string what = findLeak(readText(entry.path()), forbidden); !what.empty())
      leaks.push_back({entry.path(), what});
  }
  return leaks;
}

inline std::string describe(const std::vector<FileLeak>& leaks) {
  std::string text;
  for (const FileLeak& leak : leaks)
    text += leak.file.string() + ": " + leak.what + "\n";
  return text;
}

inline mode_t permissionsOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    return 07777;
  return status.st_mode & 07777;
}

}  // namespace tessary::security
