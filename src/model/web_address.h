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

// The parts of isValidWebAddress, public so that tests can hold them against each other.
// The quick check recognises the plain addresses that make up nearly every reply
// ("https://host/path?query", "host/path") and says nothing about anything else; the quick
// refusal finds a byte that no URI reference holds anywhere (a control, a space, '"', '<',
// '>', '\', '^', '`', '{', '|', '}', any byte from 0x80 up) and says nothing about anything
// else; the full check runs the RFC 3986 parser. isValidWebAddress is "quick, else not
// refused and full", which is always the full check's verdict.
bool isPlainlyValidWebAddress(std::string_view text);
bool isPlainlyInvalidWebAddress(std::string_view text);
bool isValidWebAddressByParser(std::string_view text);

}  // namespace tessary
