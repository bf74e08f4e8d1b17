// Text made safe for an HTML page: every page this program serves or writes (the live page,
// the demo's index, the emulator's sign-in pages) puts outside text through here.
//
//   page << "<h1>" << htmlEscaped(user.name) << "</h1>";
//
// A pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Text for HTML content and quoted attribute values: & < > " ' as character references.
std::string htmlEscaped(std::string_view text);

}  // namespace tessary
