// The Twitter timestamp format "EEE MMM dd HH:mm:ss Z yyyy", e.g.
// "Wed Oct 10 20:19:24 +0000 2018". Day and month names are always English; written times
// carry the offset of the time zone in force (TZ), parsing honours the offset in the text.
//
//   std::string text = formatTwitterDate(moment);
//   std::optional<TimePoint> when = parseTwitterDate(text);
//
// Thread-safe (localtime_r).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tessary {

// Whole seconds; any fraction of `moment` is dropped (floor).
std::string formatTwitterDate(TimePoint moment);

// Nothing when the text does not match the pattern exactly.
std::optional<TimePoint> parseTwitterDate(std::string_view text);

}  // namespace tessary
