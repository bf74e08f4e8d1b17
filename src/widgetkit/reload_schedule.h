// When a watching host shows which entry, and when it asks for the next timeline: at the
// timeline's end (reload at end), every reload interval (0: never), but never sooner than a
// minimum gap after an answer, so that a timeline that is over when it arrives cannot make
// the host ask without pause.
//
//   auto index = entryIndexAt(dates, now);   // the entry to show now, if any has begun
//   TimePoint next = nextReloadAfterAnswer(answeredAt, lastDate, 15min, 1min);
//
// Pure functions.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/clock.h"

namespace tessary::widgetkit {

// The last entry whose date has come (dates in timeline order); nothing while none has.
std::optional<std::size_t> entryIndexAt(const std::vector<TimePoint>& dates, TimePoint now);

// `end`: the last entry's date when the timeline reloads at its end; nothing for never.
// TimePoint::max() when nothing asks for a reload.
TimePoint nextReloadAfterAnswer(TimePoint answeredAt, std::optional<TimePoint> end,
                                std::chrono::milliseconds interval,
                                std::chrono::milliseconds minimumGap);

}  // namespace tessary::widgetkit
