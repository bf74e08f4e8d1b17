#include "model/web_address.h"

#include <uriparser/Uri.h>

#include <array>

namespace tessary {

namespace {

// Character classes of RFC 3986, as a table over bytes.
enum CharClass : unsigned char {
  kAlpha = 1,        // ALPHA
  kDigit = 2,        // DIGIT
  kHostExtra = 4,    // "-" "." (with ALPHA and DIGIT: a reg-name that is neither IP form)
  kPchar = 8,        // unreserved / sub-delims / ":" / "@", percent-escapes left out
  kSchemeExtra = 16  // "+" "-" "."
};

constexpr std::array<unsigned char, 256> makeClasses() {
  std::array<unsigned char, 256> classes{};
  for (int c = 'a'; c <= 'z'; ++c)
    classes[c] |= kAlpha | kPchar;
  for (int c = 'A'; c <= 'Z'; ++c)
    classes[c] |= kAlpha | kPchar;
  for (int c = '0'; c <= '9'; ++c)
    classes[c] |= kDigit | kPchar;
  for (unsigned char c : std::string_view("-._~!$&'()*+,;=:@"))
    classes[c] |= kPchar;
  classes['-'] |= kHostExtra | kSchemeExtra;
  classes['.'] |= kHostExtra | kSchemeExtra;
  classes['+'] |= kSchemeExtra;
  return classes;
}

constexpr std::array<unsigned char, 256> classes = makeClasses();

bool is(char c, unsigned char mask) {
  return (classes[static_cast<unsigned char>(c)] & mask) != 0;
}

// path-abempty, then an optional query and fragment, all without percent-escapes.
bool isPlainPathQueryFragment(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size() && (is(rest[i], kPchar) || rest[i] == '/'))
    ++i;
  if (i < rest.size() && rest[i] == '?') {
    ++i;
    while (i < rest.size() && (is(rest[i], kPchar) || rest[i] == '/' || rest[i] == '?'))
      ++i;
  }
  if (i < rest.size() && rest[i] == '#') {
    ++i;
    while (i < rest.size() && (is(rest[i], kPchar) || rest[i] == '/' || rest[i] == '?'))
      ++i;
  }
  return i == rest.size();
}

}  // namespace

bool isPlainlyValidWebAddress(std::string_view text) {
  // scheme "://" host path-abempty [ "?" query ] [ "#" fragment ], where the host is a
  // non-empty name of letters, digits, "-" and "." and nothing is percent-escaped.
  std::size_t i = 0;
  if (i < text.size() && is(text[i], kAlpha)) {
    ++i;
    while (i < text.size() && is(text[i], kAlpha | kDigit | kSchemeExtra))
      ++i;
  }
  if (i > 0 && text.substr(i).starts_with("://")) {
    i += 3;
    const std::size_t hostStart = i;
    while (i < text.size() && is(text[i], kAlpha | kDigit | kHostExtra))
      ++i;
    if (i == hostStart || (i < text.size() && text[i] != '/' && text[i] != '?' && text[i] != '#'))
      return false;
    return isPlainPathQueryFragment(text.substr(i));
  }
  // A relative path of letters, digits, "-", ".", "_", "~" and "/" that does not begin with
  // "//" (that would start an authority): its first segment holds no ":" by construction.
  if (text.empty() || text.starts_with("//"))
    return false;
  for (char c : text) {
    if (!(is(c, kAlpha | kDigit) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/'))
      return false;
  }
  return true;
}

bool isValidWebAddressByParser(std::string_view text) {
  if (text.empty())
    return false;
  UriUriA uri;
  const char* errorPosition = nullptr;
  const int status =
      uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition);
  if (status == URI_SUCCESS)
    uriFreeUriMembersA(&uri);
  return status == URI_SUCCESS;
}

bool isValidWebAddress(std::string_view text) {
  // uriparser allocates and frees a parse tree per call; the quick check settles the plain
  // addresses of a reply without it.
  return isPlainlyValidWebAddress(text) || isValidWebAddressByParser(text);
}

}  // namespace tessary
