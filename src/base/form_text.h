// Form-encoded text (a query string, an application/x-www-form-urlencoded body): "+" stands
// for a space and "%XX" for a byte. The OAuth replies and the live page's forms read it alike.
//
//   formDecoded("oauth_token=a%2Bb+c")  // "oauth_token=a+b c"
//
// Plain functions; no state.
#pragma once

#include <string>
#include <string_view>

namespace tessary {

// A "%" that does not start a valid escape stays as it is.
std::string formDecoded(std::string_view text);

}  // namespace tessary
