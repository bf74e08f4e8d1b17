// What every fuzz target shares: a fixed clock (reads must not depend on the day the fuzzer
// runs) and a check that stops the run with a message the fuzzer log keeps.
//
//   FUZZ_CHECK(again.has_value(), "cache form did not read back");
//
// Each target runs single-threaded under libFuzzer.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/clock.h"

namespace tessary::fuzz {

// 2026-12-16 12:00:00 UTC.
inline Clock fuzzClock() {
  return fixedClock(TimePoint{std::chrono::seconds{1797422400}});
}

[[noreturn]] inline void fail(const char* condition, std::string_view message, const char* file,
                              int line) {
  std::fprintf(stderr, "%s:%d: property broken: %.*s (%s)\n", file, line,
               static_cast<int>(message.size()), message.data(), condition);
  std::abort();
}

}  // namespace tessary::fuzz

#define FUZZ_CHECK(condition, message)                                  \
  do {                                                                  \
    if (!(condition))                                                   \
      ::tessary::fuzz::fail(#condition, (message), __FILE__, __LINE__); \
  } while (false)
