// OAuth percent-encoding: only unreserved characters and %XX (upper-case) come out, decoding
// gives the input back, and the client agrees with the emulator's own encoder, which checks
// the client's signatures.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/emulator.h"
#include "fuzz/fuzz_check.h"
#include "twitter_service/api/oauth.h"

namespace {

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::optional<int> upperHexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return std::nullopt;
}

// Strict decoding: nothing when the text is not well-formed encoder output.
std::optional<std::string> decode(std::string_view encoded) {
  std::string out;
  for (std::size_t at = 0; at < encoded.size();) {
    if (isUnreserved(encoded[at])) {
      out += encoded[at++];
      continue;
    }
    if (encoded[at] != '%' || encoded.size() - at < 3)
      return std::nullopt;
    auto high = upperHexValue(encoded[at + 1]);
    auto low = upperHexValue(encoded[at + 2]);
    if (!high || !low)
      return std::nullopt;
    const char byte = static_cast<char>((*high << 4) | *low);
    if (isUnreserved(byte))
      return std::nullopt;  // an unreserved character is never escaped
    out += byte;
    at += 3;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string encoded = tessary::api::oauth::percentEncode(text);
  const auto decoded = decode(encoded);
  FUZZ_CHECK(decoded.has_value(), "output holds more than unreserved characters and %XX");
  FUZZ_CHECK(*decoded == text, "decoding does not give the input back");
  FUZZ_CHECK(encoded == tessary::emulator::oauthPercentEncode(text),
             "client and emulator encode differently");
  return 0;
}
