// How the host draws an entry's view in one family: the PNG bytes, the tap targets and the
// texts a screen reader says; and how it lays a view out without drawing it.
//
//   auto drawn = render(view, WidgetFamily::systemMedium, ui::ColorScheme::dark);
//
// Plain values and function types; makeHostServices gives the ui renderer's.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/color.h"
#include "ui/view.h"
#include "widgetkit/manifest.h"
#include "widgetkit/widget_family.h"

namespace tessary::widgetkit {

// A view drawn in one family: the PNG bytes and the tap targets.
struct RenderedView {
  std::string png;
  std::optional<std::string> widgetURL;
  std::vector<TapLink> links;
  std::string spoken;  // the view's texts, for a screen reader
};

using EntryRenderer = std::function<std::expected<RenderedView, std::string>(
    const ui::View& view, WidgetFamily, ui::ColorScheme)>;
// Lays a view out without drawing it: its address, tap targets and spoken texts, no PNG.
using EntryLayout =
    std::function<std::expected<RenderedView, std::string>(const ui::View& view, WidgetFamily)>;

}  // namespace tessary::widgetkit
