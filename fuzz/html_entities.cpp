// Character references in tweet text: decoding never crashes and never lengthens the text
// (every reference is at least as long as the UTF-8 it stands for). Decoding twice may
// change the text again ("&amp;lt;"), so that is not held against it. The vector paths
// decode as decoding one reference at a time does.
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
  FUZZ_CHECK(decoded == tessary::decodeHTMLEntitiesOneAtATime(text),
             "the vector decode differs from decoding one reference at a time");
  FUZZ_CHECK(decoded == tessary::decodeHTMLEntities(text, tessary::EntityDecodeWidth::bits256),
             "the 256-bit decode differs from decoding one reference at a time");
  return 0;
}
