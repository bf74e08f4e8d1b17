/*
 * Cuts an address at its first ':' and matches the part before it against http and https;
 * isWebAddress also wants "//" straight after that colon.
 */
#include "base/web_scheme.h"

#include <algorithm>

namespace tessary {
namespace {

// `lower` must already be lower case, as only `text` is folded, and only its A to Z.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
  return std::ranges::equal(text, lower, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

}  // namespace

bool hasWebScheme(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos)
    return false;
  const std::string_view scheme = address.substr(0, colon);
  return equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https");
}

bool isWebAddress(std::string_view address) {
  return hasWebScheme(address) && address.substr(address.find(':') + 1).starts_with("//");
}

}  // namespace tessary
