/*
 * Keeps issued sign-ins as text, one "LABEL TOKEN SECRET" line each. Saving rewrites the whole
 * file, and loading is strict: one malformed line fails the load instead of being dropped. Saving
 * writes the fields as given, so callers must pass labels and words that loading accepts.
 */
#include "emulator/sign_in_store.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <string_view>

#include "base/files.h"

namespace tessary::emulator {
namespace {

constexpr std::string_view kHeading = "# tessaryctl emulator: the sign-ins it issued";
constexpr std::string_view kLabelPrefix = "sign-in-";
// kSignInsKept lines of at most about 420 bytes, with room to spare.
constexpr ReadBound kSignInsBound{"the emulator's sign-ins file", 1u << 20};

// Tokens and secrets are the emulator's own letters, digits and '-': nothing a line's
// separators could be part of.
bool isWord(std::string_view text) {
  return !text.empty() && text.size() <= 200 && std::ranges::all_of(text, [](char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

}  // namespace

// "sign-in-12" gives 12. A missing number, trailing text as in "sign-in-3x" or a number too large
// for size_t gives 0, which is why loading refuses "sign-in-0" too.
std::size_t signInNumber(const std::string& label) {
  if (!label.starts_with(kLabelPrefix))
    return 0;
  std::size_t number = 0;
  const char* begin = label.data() + kLabelPrefix.size();
  const char* end = label.data() + label.size();
  auto [stop, error] = std::from_chars(begin, end, number);
  return error == std::errc() && stop == end && begin != end ? number : 0;
}

std::expected<std::vector<IssuedSignIn>, std::string> loadSignIns(
    const std::filesystem::path& file) {
  std::vector<IssuedSignIn> signIns;
  auto text = readPrivateFile(file, kSignInsBound);
  if (!text) {
    // Only a missing file counts as no sign-ins; another failure is returned, so that an
    // unreadable file is not taken for an empty one.
    if (text.error().errorNumber == ENOENT)
      return signIns;
    return std::unexpected(text.error().message());
  }
  std::istringstream lines(*text);
  std::string line;
  // Skipped blank and '#' lines are counted as well, so the number in an error is the line's place
  // in the file.
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.empty() || line.starts_with('#'))
      continue;
    std::istringstream words(line);
    IssuedSignIn signIn;
    std::string extra;
    words >> signIn.label >> signIn.token >> signIn.secret;
    // A line with too few words leaves the remaining fields empty, which isWord refuses; a fourth
    // word is caught by the last read. The error names only file and line, since the text may hold
    // a secret.
    if (signInNumber(signIn.label) == 0 || !isWord(signIn.token) || !isWord(signIn.secret) ||
        (words >> extra)) {
      return std::unexpected(file.string() + ":" + std::to_string(number) +
                             ": not a sign-in (LABEL TOKEN SECRET)");
    }
    signIns.push_back(std::move(signIn));
  }
  return signIns;
}

std::expected<void, std::string> saveSignIns(const std::filesystem::path& file,
                                             const std::vector<IssuedSignIn>& signIns) {
  if (auto made = createFolders(file.parent_path(), 0700); !made)
    return std::unexpected(made.error().message());
  std::string text(kHeading);
  text += " (LABEL TOKEN SECRET; private)\n";
  // The tail is kept, so `signIns` must be oldest first: of 1003 entries, first is 3 and entries 3
  // to 1002 are written.
  const std::size_t first = signIns.size() > kSignInsKept ? signIns.size() - kSignInsKept : 0;
  for (std::size_t i = first; i < signIns.size(); ++i)
    text += signIns[i].label + ' ' + signIns[i].token + ' ' + signIns[i].secret + '\n';
  if (auto saved = writeFileAtomically(file, text, 0600); !saved)
    return std::unexpected(saved.error().message());
  return {};
}

}  // namespace tessary::emulator
