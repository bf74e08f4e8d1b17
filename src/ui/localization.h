// Localizable keys: looked up through gettext in the widget's text domain "tessary" (a key
// without a translation shows itself) and filled with their arguments.
//
//   std::string shown = interpolate(localizedString("@%@"), {"jack"});  // "@jack"
//
// Thread-safe: the text domain is bound once, on first use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessary::ui {

inline constexpr const char* kTextDomain = "tessary";

// The translation of the key for the current locale, or the key itself.
std::string localizedString(const std::string& key);

// Replaces "%@" with the next argument and "%N$@" with the N-th (from 1); "%%" gives "%".
// A placeholder without an argument is left as it is.
std::string interpolate(std::string_view format, const std::vector<std::string>& arguments);

}  // namespace tessary::ui
