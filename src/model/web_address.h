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

// The two halves of isValidWebAddress, public so that tests can hold them against each
// other. The quick check recognises the plain addresses that make up nearly every reply
// ("https://host/path?query", "host/path") and says nothing about anything else; the
// full check runs the RFC 3986 parser. isValidWebAddress is "quick, else full".
bool isPlainlyValidWebAddress(std::string_view text);
bool isValidWebAddressByParser(std::string_view text);

}  // namespace tessary
