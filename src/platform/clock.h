// The wall clock, injectable so that tests can pin "now".
//
//   tessary::Clock clock = tessary::systemClock();
//   auto now = clock();
//
// A Clock is a plain callable; copies may be called from any thread.
#pragma once

#include <chrono>
#include <functional>

namespace tessary {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

// The real wall clock.
inline Clock systemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

// A clock that always answers the same moment (tests).
inline Clock fixedClock(TimePoint moment) {
  return [moment] { return moment; };
}

}  // namespace tessary
