/*
 * Decodes in one left-to-right pass whose output is not scanned again, so "%252B" becomes "%2B",
 * not "+".
 */
#include "base/form_text.h"

#include "base/hex_digit.h"

namespace tessary {

std::string formDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
               hexDigitValue(text[i + 2]) >= 0) {
      // For "%2B" this is 2 * 16 + 11 = 43, the byte for "+".
      out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tessary
