// What an X11 window manager needs to keep a window like a desktop widget: its type
// (_NET_WM_WINDOW_TYPE dock, desktop or normal), below other windows, out of the taskbar and
// pager, on every workspace, and where it stands.
//
//   markAsDesktopWidget(surface, DesktopWindowType::dock);   // on realize, before mapping
//   keepBelowEverywhere(surface);                            // on map
//
// Desktop thread only. Each does nothing when the surface is not an X11 one.
#pragma once

#include <optional>
#include <utility>

#include <gdk/gdk.h>

#include "widgetkit/desktop/desktop_loop.h"
#include "widgetkit/host_settings.h"

namespace tessary::widgetkit::desktop {

bool isX11Surface(GdkSurface* surface) REQUIRES(desktopThread);
// Type, skip taskbar and pager, all desktops: properties read by the manager when it maps.
void markAsDesktopWidget(GdkSurface* surface, DesktopWindowType type) REQUIRES(desktopThread);
// _NET_WM_STATE_BELOW and _NET_WM_DESKTOP 0xFFFFFFFF as client messages: a mapped window's
// state belongs to the manager, which takes changes only as requests.
void keepBelowEverywhere(GdkSurface* surface) REQUIRES(desktopThread);
// Moves the window to a root position in device pixels.
void moveTo(GdkSurface* surface, int x, int y) REQUIRES(desktopThread);
// The window's root position in device pixels.
std::optional<std::pair<int, int>> positionOf(GdkSurface* surface) REQUIRES(desktopThread);

}  // namespace tessary::widgetkit::desktop
