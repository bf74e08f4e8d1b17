// Web-address validity: the quick check may only accept what the RFC 3986 parser accepts,
// and the quick refusal only refuse what it refuses (each answers for the plain cases and
// leaves the rest to the parser).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "model/web_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool plain = tessary::isPlainlyValidWebAddress(text);
  const bool refused = tessary::isPlainlyInvalidWebAddress(text);
  const bool parsed = tessary::isValidWebAddressByParser(text);
  FUZZ_CHECK(!plain || parsed, "quick check accepted what the parser refuses");
  FUZZ_CHECK(!refused || !parsed, "quick refusal refused what the parser accepts");
  FUZZ_CHECK(tessary::isValidWebAddress(text) == (plain || parsed), "combined answer differs");
  return 0;
}
