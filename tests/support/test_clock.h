// The moment every test takes for "now": the sample data's own base moment, so that sample
// replies, cache dates and expectations agree without a real clock.
//
//   d.clock = fixedClock(testNow());
//
// Plain values.
#pragma once

#include <chrono>

#include "base/clock.h"
#include "emulator/sample_data.h"

namespace tessary::testing {

inline TimePoint testNow() {
  return TimePoint{std::chrono::seconds{emulator::kDefaultSampleBaseSeconds}};
}

}  // namespace tessary::testing
