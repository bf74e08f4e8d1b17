// What a watching host shows, in the form it writes to DIR/current.json and hands to the live
// page: the shown entry in the manifest's entry form, when its timeline was answered, whether
// the last reload failed (stale, with the reason), and when the next entry and the next
// reload are due.
//
//   std::string text = toJsonText(watchStatusJson(status));
//
// Plain values and a pure function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "widgetkit/json_tree.h"
#include "widgetkit/manifest.h"

namespace tessary::widgetkit {

struct WatchStatus {
  std::string request;  // "placeholder", "snapshot" or "timeline"
  std::size_t index = 0;
  ManifestEntry entry;
  std::optional<TimePoint> answeredAt;  // of the timeline shown; nothing before the first
  bool stale = false;
  std::string reason;  // why the last reload failed, one line; empty when not stale
  // What the widget reported of that failure (its kind, and the HTTP status that tells a
  // refused credential), when it reported one; not part of the JSON form.
  std::optional<Error> failure;
  std::optional<TimePoint> nextEntryAt;
  std::optional<TimePoint> nextReloadAt;
  bool reloading = false;
  TimePoint now;            // the host's clock when the status was made
  double clockRate = 1;     // host seconds per real second (a time lapse runs faster)
  std::uint64_t shown = 0;  // numbers the shown entry's pictures
};

JsonValue watchStatusJson(const WatchStatus& status);

}  // namespace tessary::widgetkit
