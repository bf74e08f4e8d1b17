// Web-address validity: a string is a valid web address when it parses as an RFC 3986
// URI reference (relative references included). The empty string, spaces, non-ASCII
// characters and bad percent-escapes are not valid.
//
//   if (isValidWebAddress(text)) ...
//
// Thread-safe; no state.
#pragma once

#include <string_view>

namespace tessary {

bool isValidWebAddress(std::string_view text);

}  // namespace tessary
