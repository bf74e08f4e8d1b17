// Helpers shared by the security tests: a private temporary home, running the two programs with
// a chosen environment under a bounded wait, and searching text and whole folder trees for
// known secrets in the forms they could leak in.
//
//   TempHome home;
//   ProgramRun run = runProgram(widgetProgram(), {"--once"}, home.environment(),
//                               home.captures("once"));
//   EXPECT_EQ(findLeak(run.out, secrets), "");
//
// Single-threaded helpers; each test owns its TempHome.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"

namespace tessary::security {

namespace fs = std::filesystem;

using testing::permissionsOf;
using testing::programBeside;
using testing::ProgramRun;
using testing::readFixture;
using testing::runProgram;

inline void writeText(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A fresh folder that plays the user's home: settings, data and temporary files all go below
// it, so that a test can walk everything a program wrote.
class TempHome {
 public:
  TempHome() : path_(root_.path() / "home") { fs::create_directories(path_ / "tmp"); }

  const fs::path& path() const { return path_; }
  // Where a run's standard output and error are kept: beside the home, not in it, so that a
  // walk of the home sees only what the programs wrote.
  fs::path captures(std::string_view label) const { return root_ / "captures" / label; }
  fs::path configHome() const { return path_ / "config"; }
  fs::path dataHome() const { return path_ / "data"; }

  // This process's environment without anything that could point a program elsewhere, with
  // HOME, XDG_*_HOME and TMPDIR inside this folder, plus `extra` ("NAME=value").
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> result =
        testing::environmentWithout({"TESSARY_", "XDG_", "HOME=", "TMPDIR="});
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
  testing::ScratchFolder root_;
  fs::path path_;
};

inline fs::path widgetProgram() {
  return programBeside("tessary-widget");
}
inline fs::path controlProgram() {
  return programBeside("tessaryctl");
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
    if (std::string what = findLeak(readFixture(entry.path()), forbidden); !what.empty())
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

}  // namespace tessary::security
