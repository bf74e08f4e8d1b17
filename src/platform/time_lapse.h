// A clock that runs faster than the wall clock from the moment it was started: with a rate of
// 600, an hour passes in six seconds. The demo uses one so that a person (or a test) can watch
// a day's entries change in a minute.
//
//   TimeLapse lapse(wallClockNow(), 600);
//   Clock clock = lapse.clock();
//   auto wakeAt = lapse.wallMomentOf(entry.date);   // when the wall clock gets there
//
// A plain value; copies may be used from any thread.
#pragma once

#include <chrono>

#include "base/clock.h"

namespace tessary {

class TimeLapse {
 public:
  TimeLapse(TimePoint origin, double rate) : origin_(origin), rate_(rate > 0 ? rate : 1) {}

  TimePoint at(TimePoint wall) const {
    const std::chrono::duration<double> passed = wall - origin_;
    return origin_ + std::chrono::duration_cast<TimePoint::duration>(passed * rate_);
  }

  // The wall-clock moment at which this clock shows `moment`; TimePoint::max() stays.
  TimePoint wallMomentOf(TimePoint moment) const {
    if (moment == TimePoint::max())
      return moment;
    const std::chrono::duration<double> ahead = moment - origin_;
    return origin_ + std::chrono::duration_cast<TimePoint::duration>(ahead / rate_);
  }

  Clock clock() const {
    return [lapse = *this] { return lapse.at(wallClockNow()); };
  }

  double rate() const { return rate_; }
  TimePoint origin() const { return origin_; }

 private:
  TimePoint origin_;
  double rate_;
};

}  // namespace tessary
