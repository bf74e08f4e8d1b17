// The widget as the host sees it: its kind, gallery name and description, the sizes it
// offers (medium, then large), its provider and the view of each entry.
//
//   widgetkit::StaticConfiguration<SimpleEntry> configuration = TessaryWidget().body();
//
// Each evaluation of body() makes a new TwitterService (reading the credential and the cache
// file, and scheduling its start-up refresh on the main queue) and a new Provider for it.
// body() may be called on any thread; the settings come from applyWidgetSettings().
#pragma once

#include <string_view>

#include "widgetkit/json_value.h"
#include "widgetkit/static_configuration.h"
#include "widget/simple_entry.h"

namespace tessary {

struct TessaryWidget {
  using Entry = SimpleEntry;
  static constexpr std::string_view kind = "TessaryWidget";

  widgetkit::StaticConfiguration<SimpleEntry> body() const;
};

// What the host's manifest records of an entry: "tweet" (the picked tweet's id or null),
// "feed" (the ids of the feed), "picture" ({"width", "height"} or null when absent).
widgetkit::JsonObject describeEntry(const SimpleEntry& entry);

}  // namespace tessary
