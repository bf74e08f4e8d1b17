/*
 * Talks to the X server directly for what GTK 4 does not offer: window type, stacking, workspace
 * and position. Before mapping, wishes are written as properties on the window; after mapping,
 * they go to the root window as client messages for the window manager to act on. The public
 * functions check for an X11 surface first, and the helpers rely on that check.
 */
#include "widgetkit/desktop/x11_placement.h"

#include <gdk/x11/gdkx.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tessary::widgetkit::desktop {
namespace {

Display* displayOf(GdkSurface* surface) REQUIRES(desktopThread) {
  return gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
}

Atom atom(GdkSurface* surface, const char* name) REQUIRES(desktopThread) {
  return gdk_x11_get_xatom_by_name_for_display(gdk_surface_get_display(surface), name);
}

// The normal type is also the answer for a value outside the enum, so the result is never null.
const char* typeAtomName(DesktopWindowType type) {
  switch (type) {
    case DesktopWindowType::dock:
      return "_NET_WM_WINDOW_TYPE_DOCK";
    case DesktopWindowType::desktop:
      return "_NET_WM_WINDOW_TYPE_DESKTOP";
    case DesktopWindowType::normal:
      break;
  }
  return "_NET_WM_WINDOW_TYPE_NORMAL";
}

// Sends one request in the EWMH form: the event names the window concerned but is delivered to the
// root, where the manager listens.
void sendToRoot(GdkSurface* surface, const char* message, long first, long second)
    REQUIRES(desktopThread) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = gdk_x11_surface_get_xid(surface);
  event.xclient.message_type = atom(surface, message);
  // Format 32 means the data is read as the five longs of data.l.
  event.xclient.format = 32;
  event.xclient.data.l[0] = first;
  event.xclient.data.l[1] = second;
  event.xclient.data.l[2] = 0;
  event.xclient.data.l[3] = 1;  // from a normal application
  Display* display = displayOf(surface);
  // The two substructure masks select the client that manages the root's children, which is the
  // window manager.
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

bool isX11Surface(GdkSurface* surface) {
  return surface && GDK_IS_X11_SURFACE(surface);
}

void markAsDesktopWidget(GdkSurface* surface, DesktopWindowType type) {
  if (!isX11Surface(surface))
    return;
  Display* display = displayOf(surface);
  const Window window = gdk_x11_surface_get_xid(surface);
  const Atom windowType = atom(surface, typeAtomName(type));
  // Xlib takes format 32 properties as an array of long, even where long has 64 bits. Atom and
  // long both fit that; a 32-bit integer type here would make it read past the value.
  XChangeProperty(display, window, atom(surface, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&windowType), 1);
  // All bits set is the EWMH value for a window shown on every workspace.
  const long everyDesktop = 0xFFFFFFFF;
  XChangeProperty(display, window, atom(surface, "_NET_WM_DESKTOP"), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&everyDesktop), 1);
  // GTK writes _NET_WM_STATE from these when it maps the window.
  gdk_x11_surface_set_skip_taskbar_hint(surface, TRUE);
  gdk_x11_surface_set_skip_pager_hint(surface, TRUE);
}

void keepBelowEverywhere(GdkSurface* surface) {
  if (!isX11Surface(surface))
    return;
  // The EWMH action code: 0 removes a state, 1 adds it, 2 toggles it.
  constexpr long kAdd = 1;
  sendToRoot(surface, "_NET_WM_STATE", kAdd,
             static_cast<long>(atom(surface, "_NET_WM_STATE_BELOW")));
  sendToRoot(surface, "_NET_WM_DESKTOP", 0xFFFFFFFF, 0);
  // Xlib buffers requests; flushing sends them now instead of at the next round of the event loop.
  XFlush(displayOf(surface));
}

void moveTo(GdkSurface* surface, int x, int y) {
  if (!isX11Surface(surface))
    return;
  XMoveWindow(displayOf(surface), gdk_x11_surface_get_xid(surface), x, y);
  XFlush(displayOf(surface));
}

std::optional<std::pair<int, int>> positionOf(GdkSurface* surface) {
  if (!isX11Surface(surface))
    return std::nullopt;
  Display* display = displayOf(surface);
  Window child = 0;
  int x = 0;
  int y = 0;
  // The window may sit inside a frame made by the manager, where its own x and y would be relative
  // to that frame. Translating its corner 0, 0 to the root gives the position on the screen; the
  // call fails when the two are on different screens.
  if (!XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display),
                             0, 0, &x, &y, &child))
    return std::nullopt;
  return std::pair{x, y};
}

}  // namespace tessary::widgetkit::desktop
