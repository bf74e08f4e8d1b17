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

// Microsecond ticks: nanoseconds would reach only the years 1678 to 2262, and a point in time
// read from text may lie anywhere in the years 0000 to 9999.
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
using Clock = std::function<TimePoint()>;

// The wall clock's reading now, in TimePoint's ticks.
inline TimePoint wallClockNow() {
  return std::chrono::floor<TimePoint::duration>(std::chrono::system_clock::now());
}

// The real wall clock.
inline Clock systemClock() {
  return [] { return wallClockNow(); };
}

// A clock that always answers the same moment (tests).
inline Clock fixedClock(TimePoint moment) {
  return [moment] { return moment; };
}

}  // namespace tessary
