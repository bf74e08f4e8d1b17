// A user reply read as the client reads it; when it reads, its cache form must read back to
// an equal user.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "model/records.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto user = readUser(body, ReadContext::apiReply(fuzz::fuzzClock()));
  if (!user)
    return 0;
  auto written = writeUserText(*user);
  if (!written)
    return 0;
  auto again = readUser(*written, ReadContext::cacheFile(fuzz::fuzzClock()));
  FUZZ_CHECK(again.has_value(), again ? std::string() : again.error().message());
  FUZZ_CHECK(*again == *user, "user changed on the way through the cache form");
  auto rewritten = writeUserText(*again);
  FUZZ_CHECK(rewritten.has_value() && *rewritten == *written, "second write differs");
  return 0;
}
