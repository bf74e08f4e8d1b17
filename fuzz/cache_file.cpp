// The cache file as the widget reads it at start: a file that reads, written and read again,
// gives the same cache, and the second write gives the same bytes as the first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "twitter_service/cache/twitter_cache.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  auto cache = TwitterCache::read(file, fuzz::fuzzClock());
  // Input that does not read as a cache is no failure; the round trip is only asked of files that
  // read.
  if (!cache)
    return 0;
  auto written = cache->write();
  if (!written)
    return 0;
  // Both reads get the same fixed clock, so a difference cannot come from the time of the run.
  auto again = TwitterCache::read(*written, fuzz::fuzzClock());
  FUZZ_CHECK(again.has_value(), again ? std::string() : again.error().message());

  const auto& before = cache->entries();
  const auto& after = again->entries();
  // The sizes must match before the loop, which tests only b against its end and would otherwise
  // run a past a shorter map.
  FUZZ_CHECK(before.size() == after.size(), "entry count changed");
  for (auto b = before.begin(), a = after.begin(); b != before.end(); ++b, ++a) {
    FUZZ_CHECK(b->first == a->first, "entry keys changed");
    const TwitterDataResponse& x = b->second;
    const TwitterDataResponse& y = a->second;
    FUZZ_CHECK(x.date == y.date, "entry date changed");
    // Matching presence here is what lets the checks below dereference y after testing only x.
    FUZZ_CHECK(x.tweets.has_value() == y.tweets.has_value() &&
                   x.users.has_value() == y.users.has_value() &&
                   x.lists.has_value() == y.lists.has_value(),
               "entry content kind changed");
    if (x.users)
      FUZZ_CHECK(*x.users == *y.users, "users changed");
    // Only counts are compared for tweets and lists; changed content shows in the byte comparison
    // at the end, if it is written.
    if (x.tweets)
      FUZZ_CHECK(x.tweets->size() == y.tweets->size(), "tweet count changed");
    if (x.lists)
      FUZZ_CHECK(x.lists->size() == y.lists->size(), "list count changed");
  }
  auto rewritten = again->write();
  FUZZ_CHECK(rewritten.has_value(), "cache read back but could not be written");
  FUZZ_CHECK(*rewritten == *written, "second write differs from the first");
  return 0;
}
