// The one reading of "an http or https address" that every layer uses: the scheme is what
// comes before the first ':', compared without regard to case (as RFC 3986 has it).
//
//   if (!isWebAddress(text)) return std::unexpected("expected an http:// or https:// address");
//
// Plain functions; no state.
#pragma once

#include <string_view>

namespace tessary {

// The scheme is http or https, whatever follows it ("HTTP:x" too).
bool hasWebScheme(std::string_view address);

// The scheme is http or https and "//" (the start of a host) follows: "https://host/path".
bool isWebAddress(std::string_view address);

}  // namespace tessary
