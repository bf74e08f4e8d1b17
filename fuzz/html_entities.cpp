// Character references in tweet text: decoding never crashes and never lengthens the text
// (every reference is at least as long as the UTF-8 it stands for). Decoding twice may
// change the text again ("&amp;lt;"), so that is not held against it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "model/html_entities.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = tessary::decodeHTMLEntities(text);
  FUZZ_CHECK(decoded.size() <= text.size(), "decoding made the text longer");
  return 0;
}
