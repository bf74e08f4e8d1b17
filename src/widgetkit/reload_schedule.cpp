/*
 * Decides by comparing time points alone; the caller supplies the current time.
 */
#include "widgetkit/reload_schedule.h"

#include <algorithm>

namespace tessary::widgetkit {

std::optional<std::size_t> entryIndexAt(const std::vector<TimePoint>& dates, TimePoint now) {
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    // Going on after a match lets the later of two equal dates win.
    if (dates[i] <= now)
      index = i;
  }
  return index;
}

TimePoint nextReloadAfterAnswer(TimePoint answeredAt, std::optional<TimePoint> end,
                                std::chrono::milliseconds interval,
                                std::chrono::milliseconds minimumGap) {
  TimePoint next = end.value_or(TimePoint::max());
  if (interval.count() > 0)
    next = std::min(next, answeredAt + interval);
  if (next == TimePoint::max())
    return next;
  // An end at 12:00, answered at 12:05 with a 1 min gap, gives 12:06.
  return std::max(next, answeredAt + minimumGap);
}

}  // namespace tessary::widgetkit
