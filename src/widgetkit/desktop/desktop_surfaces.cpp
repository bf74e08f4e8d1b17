/*
 * Tries layer surfaces first, when the session is Wayland and a helper program is found, and
 * otherwise opens ordinary windows.
 */
#include "widgetkit/desktop/desktop_surfaces.h"

#include <iostream>

#include "base/line_writer.h"
#include "widgetkit/desktop/desktop_windows.h"
#include "widgetkit/desktop/layer_surfaces.h"

namespace tessary::widgetkit::desktop {

std::expected<std::unique_ptr<Surface>, std::string> openDesktopSurfaces(DesktopRequest request) {
  if (waylandSession()) {
    if (auto helper = layerHelperPath()) {
      // The request is copied here, not moved, so that it is still whole for openDesktopWindows()
      // when the helper cannot show layer surfaces.
      auto layered = openLayerSurfaces(request, *helper);
      if (layered)
        return std::move(*layered);
      LineWriter(&std::cerr)
          .line("desktop: " + layered.error().message + "; the widgets open as ordinary windows");
    } else {
      LineWriter(&std::cerr)
          .line(
              "desktop: tessary-layer-surfaces is not installed beside the widget; the widgets "
              "open "
              "as ordinary windows");
    }
  }
  return openDesktopWindows(std::move(request));
}

}  // namespace tessary::widgetkit::desktop
