// The desktop windows as the host sees them: a surface that is handed the shown entry's view
// tree per family, with the stale mark and its reason, each time what is shown changes. The
// surface draws the views itself (at its own scale and colour scheme), so the host never
// draws or encodes a picture for it.
//
//   std::unique_ptr<DesktopSurface> windows = openDesktop(request);   // main thread
//   windows->show(frame);                                              // host thread
//
// show() may be called from any thread; an implementation hands the frame to its own thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/size_points.h"
#include "ui/view.h"
#include "widgetkit/account_actions.h"
#include "widgetkit/host_settings.h"
#include "widgetkit/widget_family.h"

namespace tessary::widgetkit {

struct DesktopView {
  WidgetFamily family = WidgetFamily::systemMedium;
  SizePoints size;  // points
  ui::View view;
};

struct DesktopFrame {
  std::string title;  // the widget's display name
  std::vector<DesktopView> views;
  bool stale = false;
  std::string reason;       // why the last reload failed; empty when not stale
  std::uint64_t shown = 0;  // changes when the entry does, not when only the mark does
  // The shown entry is the placeholder: a stale reason is written on it.
  bool placeholder = false;
};

class DesktopSurface {
 public:
  virtual ~DesktopSurface() = default;
  virtual void show(DesktopFrame frame) = 0;
};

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
    std::function<std::expected<std::unique_ptr<DesktopSurface>, std::string>(DesktopRequest)>;

}  // namespace tessary::widgetkit
