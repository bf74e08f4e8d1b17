// Twitter timestamps: parsing never crashes, and a text that parses, formatted and parsed
// again, gives the same moment. Written times carry the local offset, so the run uses a
// zone with a half-hour offset to keep that path honest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "model/twitter_date.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "XST-5:30", 1);
  ::tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto moment = tessary::parseTwitterDate(text);
  if (!moment)
    return 0;
  const std::string formatted = tessary::formatTwitterDate(*moment);
  const auto again = tessary::parseTwitterDate(formatted);
  FUZZ_CHECK(again.has_value(), formatted);
  FUZZ_CHECK(*again == *moment, formatted);
  return 0;
}
