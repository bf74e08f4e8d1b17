// The one place that chooses how the widget stands on the desktop: layer surfaces under a
// Wayland compositor with the layer shell, else the GTK 4 windows (X11, or a compositor
// without it, which one line names).
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "widgetkit/desktop_surface.h"

namespace tessary::widgetkit::desktop {

std::expected<std::unique_ptr<Surface>, std::string> openDesktopSurfaces(DesktopRequest request);

}  // namespace tessary::widgetkit::desktop
