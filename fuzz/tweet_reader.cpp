// A timeline reply (array of statuses) read as the client reads it; when it reads, its cache
// form must read back and write the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "model/records.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto tweets = readTweets(body, ReadContext::apiReply(fuzz::fuzzClock()));
  if (!tweets)
    return 0;
  auto written = writeTweets(*tweets);
  if (!written)
    return 0;  // a value the cache form cannot hold (refused, never half-written)
  auto again = readTweets(*written, ReadContext::cacheFile(fuzz::fuzzClock()));
  FUZZ_CHECK(again.has_value(), again ? std::string() : again.error().message());
  FUZZ_CHECK(again->size() == tweets->size(), "tweet count changed");
  auto rewritten = writeTweets(*again);
  FUZZ_CHECK(rewritten.has_value(), "cache form read back but could not be written");
  FUZZ_CHECK(*rewritten == *written, "second write differs from the first");
  return 0;
}
