// What the host received from a widget, in the form it writes to DIR/manifest.json so that
// people and scripts can check it: the widget's declaration, then each request with its
// entries (null when the request got no answer) and, per entry, its renders.
//
//   ManifestRequest timeline{"timeline", ReloadPolicy::atEnd, entries};
//   std::string text = toJsonText(manifestJson(widget, {timeline}));
//
// Plain values and pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "widgetkit/json_tree.h"
#include "widgetkit/timeline.h"
#include "widgetkit/widget_family.h"

namespace tessary::widgetkit {

struct WidgetInfo {
  std::string kind;
  std::string displayName;
  std::string description;
  std::vector<WidgetFamily> families;
};

// A tap target of a drawn view; the rectangle is in points.
struct TapLink {
  std::string url;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::string label;  // what a screen reader says of the link; empty: nothing to say
};

// One entry drawn in one family.
struct EntryRender {
  WidgetFamily family = WidgetFamily::systemMedium;
  std::string png;                     // file name inside the output folder; empty: none written
  std::optional<std::string> pngDark;  // the dark rendering, when both schemes are drawn
  std::optional<std::string> widgetURL;
  std::vector<TapLink> links;
  std::string spoken;  // the texts the view shows, for a screen reader; empty: none
};

struct ManifestEntry {
  TimePoint date;
  JsonObject description;            // the widget's own fields for this entry, in its order
  std::vector<EntryRender> renders;  // empty: the entry was not drawn
};

struct ManifestRequest {
  std::string request;  // "placeholder", "snapshot", "timeline"
  std::optional<ReloadPolicy> policy;
  std::optional<std::vector<ManifestEntry>> entries;  // nothing: no answer
};

// "2026-12-16T15:04:05Z": UTC, whole seconds.
std::string formatManifestDate(TimePoint date);

JsonValue widgetInfoJson(const WidgetInfo& widget);
JsonValue entryJson(const ManifestEntry& entry);
JsonValue manifestJson(const WidgetInfo& widget, const std::vector<ManifestRequest>& requests);

}  // namespace tessary::widgetkit
