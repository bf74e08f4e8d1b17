// The Twitter timestamp format "EEE MMM dd HH:mm:ss Z yyyy", e.g.
// "Wed Oct 10 20:19:24 +0000 2018". Day and month names are always English; written times
// carry the offset of the time zone in force (TZ), parsing honours the offset in the text.
//
//   std::string text = formatTwitterDate(moment);
//   std::optional<TimePoint> when = parseTwitterDate(text);
//
// Thread-safe (localtime_r; a ZoneOffsetBatch belongs to its thread).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace tessary {

// Whole seconds; any fraction of `moment` is dropped (floor). The offset is written in whole
// minutes (toward zero) and the wall time is taken at that offset, so the text always denotes
// `moment` itself.
std::string formatTwitterDate(TimePoint moment);
// The same text in `buffer`, with no allocation; the view points into `buffer`.
using TwitterDateText = std::array<char, 40>;
std::string_view formatTwitterDate(TimePoint moment, TwitterDateText& buffer);

struct ZoneOffsetMemo;

// While one is alive on a thread, formatTwitterDate on that thread asks the time zone once
// per hour of the dates it formats instead of once per date: a save of many records holds
// one. The zone (TZ) must not change while it lives. Nested batches share the outermost.
class ZoneOffsetBatch {
 public:
  ZoneOffsetBatch();
  ~ZoneOffsetBatch();
  ZoneOffsetBatch(const ZoneOffsetBatch&) = delete;
  ZoneOffsetBatch& operator=(const ZoneOffsetBatch&) = delete;

 private:
  ZoneOffsetMemo* memo_;
};

// Nothing when the text does not match the pattern exactly.
std::optional<TimePoint> parseTwitterDate(std::string_view text);

}  // namespace tessary
