// The widget on the desktop: one undecorated GTK 4 window per family, drawn by the same view
// tree and renderer as the pictures, kept below other windows on every workspace, following
// the desktop's colour scheme, opening a tweet on a click and speaking to screen readers.
//
//   auto windows = openDesktopWindows(request);   // main thread, before the host starts
//   windows.value()->show(frame);                 // host thread, whenever the entry changes
//
// Threads: the windows live on the desktop loop (desktop_loop.h), GTK's own thread; their
// parts (window_menu.h, window_places.h, window_drawing.h, window_accessibility.h) run there
// only and check it. show() may be called from any thread: it keeps the latest frame under a
// lock and has the loop apply it. Destroying the windows closes them on the loop, then stops
// it. Losing the X display ends the desktop thread (one line on stderr) instead of the
// process; without a live page the request's quit is called.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "widgetkit/desktop_surface.h"

namespace tessary::widgetkit::desktop {

// Chooses GTK's cairo renderer and keeps GDK off GL (GDK_DEBUG=gl-disable) unless the user set
// GSK_RENDERER or GDK_DEBUG: GL would bring Mesa and its compiler into the process for a
// picture Cairo draws anyway. Call it on the
// main thread before any thread starts (it sets an environment variable).
void preferCairoRenderer();

// The windows, shown at once (with nothing drawn until the first frame); the message says
// why when there is no display to show them on.
std::expected<std::unique_ptr<Surface>, std::string> openDesktopWindows(DesktopRequest request);

}  // namespace tessary::widgetkit::desktop
