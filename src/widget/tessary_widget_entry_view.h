// Draws one timeline entry in the size the host asks for: the medium widget shows one tweet
// and opens its page when tapped; the large widget shows a header and the entry's feed as
// rounded cards, each a link to its tweet.
//
//   ui::View view = TessaryWidgetEntryView(entry, environment).body();
//
// A plain value; body() builds a new tree on each call (the medium size without a tweet of
// its own draws a feed tweet anew each time). Any thread may call it; the random source is
// called on that thread.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "ui/view.h"
#include "widget/simple_entry.h"
#include "widgetkit/static_configuration.h"
#include "widgetkit/widget_family.h"

namespace tessary {

class TessaryWidgetEntryView {
 public:
  // A number drawn uniformly from 0 ..< count (count > 0).
  using RandomIndex = std::function<std::size_t(std::size_t count)>;

  // The system's random source.
  static RandomIndex systemRandomIndex();

  TessaryWidgetEntryView(SimpleEntry entry, const widgetkit::EnvironmentValues& environment,
                         RandomIndex randomIndex = systemRandomIndex());

  const SimpleEntry& entry() const { return entry_; }
  widgetkit::WidgetFamily widgetFamily() const { return widgetFamily_; }

  ui::View body() const;

 private:
  ui::View mediumContent() const;
  std::vector<ui::View> largeContent() const;

  SimpleEntry entry_;
  widgetkit::WidgetFamily widgetFamily_;
  RandomIndex randomIndex_;
};

}  // namespace tessary
