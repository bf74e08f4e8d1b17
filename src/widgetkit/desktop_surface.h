// How the process opens the widget on the desktop: what the desktop's surfaces (the windows,
// layer surfaces) need from the process around them, and the opener that makes one. What is
// opened is a Surface like any other, given to the host where it is built.
//
//   std::unique_ptr<Surface> windows = opener(request).value();   // main thread
//   windows->show(frame);                                          // host thread
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "widgetkit/account_actions.h"
#include "widgetkit/host_settings.h"
#include "widgetkit/surface.h"
#include "widgetkit/widget_family.h"

namespace tessary::widgetkit {

// What the windows need from the process around them.
struct DesktopRequest {
  DesktopSettings settings;
  WidgetSizes sizes;
  ui::ColorScheme fallbackScheme = ui::ColorScheme::light;  // when no portal says otherwise
  std::optional<std::string> pageAddress;                   // the live page, when serving
  std::function<void()> reloadNow;
  std::function<void()> quit;
  // Told the largest scale factor a window may be drawn at, once the windows are open (the
  // largest of the monitors') and again whenever a window's scale goes beyond it; called on
  // the windows' own thread.
  std::function<void(int scale)> scaleGrew = {};
  // Signing in and out from the windows' menu and the signed-out placeholder; none: the menu
  // offers neither.
  std::shared_ptr<AccountActions> account = {};
};

using DesktopOpener =
    std::function<std::expected<std::unique_ptr<Surface>, std::string>(DesktopRequest)>;

}  // namespace tessary::widgetkit
