// The widget as the host sees it: its kind, gallery name and description, the sizes it
// offers (medium, then large), its provider and the view of each entry.
//
//   auto configuration = TessaryWidget{settings, clock}.body();
//
// Each evaluation of body() makes a new TwitterService (reading the credential and the cache
// file, and scheduling its start-up refresh on the main queue) and a new Provider for it,
// both made from the widget's settings and running by its clock. body() may be called on any
// thread, once configureProcess() has readied the process for those settings. Without the app
// group's container it stops the process ("Shared file container could not be created.").
#pragma once

#include <functional>
#include <string_view>

#include "base/clock.h"
#include "settings/settings.h"
#include "widget/simple_entry.h"
#include "widgetkit/json_tree.h"
#include "widgetkit/static_configuration.h"

namespace tessary {

struct TessaryWidget {
  using Entry = SimpleEntry;
  static constexpr std::string_view kind = "TessaryWidget";

  Settings settings;
  // The wall clock, or the demo's time lapse.
  Clock clock = systemClock();
  // The desktop windows' largest scale factor so far (0 without windows); empty: the
  // settings' scale alone. The larger of the two bounds the size pictures are kept at.
  std::function<int()> desktopScale = {};

  widgetkit::StaticConfiguration<SimpleEntry> body() const;
};

// What the host's manifest records of an entry: "tweet" (the picked tweet's id or null),
// "feed" (the ids of the feed), "picture" ({"width", "height"} or null when absent).
widgetkit::JsonObject describeEntry(const SimpleEntry& entry);

}  // namespace tessary
