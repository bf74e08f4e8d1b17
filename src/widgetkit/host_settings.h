// The host's own settings: the size of each widget family in points, how many pixels a point
// takes, the colour scheme it draws in and the folder it writes to. The sizes here are the one
// source of the widget sizes; a program may replace them (from its settings file, say) before
// the host starts. The rest, and the desktop windows' settings, the program fills in from its
// settings table, which holds their defaults.
//
//   HostSettings settings;
//   ui::render(view, settings.sizes.of(WidgetFamily::systemLarge), {settings.scale});
//
// Plain values.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/size_points.h"
#include "ui/color.h"
#include "widgetkit/widget_family.h"

namespace tessary::widgetkit {

struct WidgetSizes {
  SizePoints medium{338, 158};
  SizePoints large{338, 354};

  // Every family but the large one is shown at the medium size.
  SizePoints of(WidgetFamily family) const {
    return family == WidgetFamily::systemLarge ? large : medium;
  }
  friend bool operator==(const WidgetSizes&, const WidgetSizes&) = default;
};

// The desktop windows' own settings (desktop_families, desktop_window_type, desktop_position).
enum class DesktopWindowType { dock, desktop, normal };
enum class DesktopCorner { topLeft, topRight, bottomLeft, bottomRight };

struct DesktopSettings {
  std::vector<WidgetFamily> families;
  DesktopWindowType windowType{};
  DesktopCorner corner{};
  int marginX = 0;  // points from the corner's vertical edge
  int marginY = 0;  // points from the corner's horizontal edge
  // The output's name for the layer surfaces ("DP-1"); empty: the compositor's choice.
  std::string output;
  // Where the places the user dragged the windows to are kept (one file per monitor set).
  std::filesystem::path stateDir;
};

struct HostSettings {
  WidgetSizes sizes;
  double scale = 0;  // pixels per point
  ui::ColorScheme colorScheme = ui::ColorScheme::light;
  std::filesystem::path outDir;
};

}  // namespace tessary::widgetkit
