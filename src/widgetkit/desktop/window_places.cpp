/*
 * Decides where each desktop window stands, moves it there, and remembers where the user dragged
 * it. Realizing and mapping a window both compute its place, from the kept places first and the
 * row second, and send it to the X server. A drag hands the move to the window manager and sets
 * the window's dragged flag; from then on its ConfigureNotify events restart a one-second timer
 * whose end saves the position. The flag is what separates moves to remember from those made by
 * the program itself. Window sizes and margins are in points, while monitors and positions are in
 * device pixels, so the scale factor is applied wherever the two meet.
 */
#include "widgetkit/desktop/window_places.h"

#include <gdk/x11/gdkx.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "widgetkit/desktop/x11_placement.h"

namespace tessary::widgetkit::desktop {
namespace {

constexpr double kWindowGap = 12;  // points between two windows standing side by side
constexpr double kDragStart = 6;   // points the pointer moves before a press becomes a drag

// The window's size in device pixels, rounded per side: 155.5 points at scale 2 become 311.
std::pair<int, int> deviceSize(const WidgetWindow& w) REQUIRES(desktopThread) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
  return {static_cast<int>(std::lround(w.size.width * scale)),
          static_cast<int>(std::lround(w.size.height * scale))};
}

}  // namespace

std::vector<ScreenArea> screenAreas() {
  std::vector<ScreenArea> screens;
  GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // GDK gives the geometry in application pixels; multiplying by the monitor's scale yields root
    // pixels, so a 1920 wide monitor at scale 2 counts as 3840.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    const char* connector = gdk_monitor_get_connector(monitor);
    // A missing or empty connector name falls back to the index, such as "monitor-0", which holds
    // only while the monitors keep their order.
    screens.push_back({connector && *connector ? connector : "monitor-" + std::to_string(i),
                       area.x * scale, area.y * scale, area.width * scale, area.height * scale});
    g_object_unref(monitor);
  }
  return screens;
}

// The vector is kept by reference, not copied: windows the caller adds later are seen, and their
// order in it is their order in the row.
WindowPlaces::WindowPlaces(DesktopSettings settings, std::optional<std::filesystem::path> file,
                           const std::vector<std::unique_ptr<WidgetWindow>>& windows)
    : settings_(std::move(settings)), windows_(windows) {
  // Without a file memory_ stays empty; save() then skips every window and placeOf() goes straight
  // to the row.
  if (file)
    memory_.emplace(std::move(*file));
}

// Call before the window is realized, or onRealize misses its signal. The back pointer is set
// first because the handlers reach this object through it.
void WindowPlaces::follow(WidgetWindow& w) {
  w.places = this;
  g_signal_connect(w.window, "realize", G_CALLBACK(&WindowPlaces::onRealize), &w);
  g_signal_connect(w.window, "map", G_CALLBACK(&WindowPlaces::onMap), &w);
  // Press and drag anywhere: the window manager moves the window. Seen before the link
  // under the pointer, which loses the press once it became a drag.
  GtkGesture* drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
  g_signal_connect(drag, "drag-update",
                   G_CALLBACK(+[](GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
                     assertOnDesktopThread();
                     auto* w = static_cast<WidgetWindow*>(data);
                     w->places->dragged(*w, gesture, dx, dy);
                   }),
                   &w);
  gtk_widget_add_controller(w.window, GTK_EVENT_CONTROLLER(drag));
}

void WindowPlaces::watch(GdkDisplay* display) {
  display_ = display;
  xevents_ = g_signal_connect(display, "xevent", G_CALLBACK(&WindowPlaces::onXEvent), this);
}

void WindowPlaces::unwatch() {
  // A zero id means nothing is connected or pending, which makes a second call harmless.
  if (xevents_)
    g_signal_handler_disconnect(display_, xevents_);
  xevents_ = 0;
  if (saveTimer_)
    g_source_remove(saveTimer_);
  saveTimer_ = 0;
}

// Runs on each pointer movement while the button is down; dx and dy count from the press, not from
// the last event.
void WindowPlaces::dragged(WidgetWindow& w, GtkGestureDrag* gesture, double dx, double dy) {
  // A movement of 3, 4 is 5 points long and still a click for the link below; 4, 5 is about 6.4
  // and starts the drag.
  if (std::hypot(dx, dy) < kDragStart)
    return;
  double x = 0;
  double y = 0;
  gtk_gesture_drag_get_start_point(gesture, &x, &y);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.window));
  GdkEventSequence* sequence = gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture));
  GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture), sequence);
  if (!surface || !GDK_IS_TOPLEVEL(surface) || !event)
    return;
  // Claimed only now that a move can really begin, so a press that stays short still reaches the
  // link.
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  // Set before the move starts, since moved() ignores windows without it.
  w.dragged = true;
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gdk_event_get_device(event), GDK_BUTTON_PRIMARY, x,
                          y, gdk_event_get_time(event));
  // The window manager holds the pointer from here on and the release may not arrive, so the
  // gesture is reset to be ready for the next press. This comes last because the event and device
  // above are read from the gesture.
  gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesture));
}

// A moved window reports its new place in ConfigureNotify; the place is kept once the
// window has stood still for a second (one short timer, only after a drag).
gboolean WindowPlaces::onXEvent(GdkDisplay*, void* event, gpointer self) {
  assertOnDesktopThread();
  const auto* x = static_cast<const XEvent*>(event);
  if (x->type == ConfigureNotify)
    static_cast<WindowPlaces*>(self)->moved(x->xconfigure.window);
  // FALSE lets GDK go on to handle the event itself.
  return FALSE;
}

void WindowPlaces::moved(unsigned long xid) {
  for (const auto& w : windows_) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w->window));
    // Other windows' events arrive here too, so the X id has to match. The flag keeps the
    // program's own moveTo() from being saved as a choice of the user.
    if (w->dragged && surface && isX11Surface(surface) && gdk_x11_surface_get_xid(surface) == xid) {
      // Each report pushes the save back by a full second, so a long drag is written once, after
      // its last movement.
      if (saveTimer_)
        g_source_remove(saveTimer_);
      saveTimer_ = g_timeout_add(1000, &WindowPlaces::onSaveTimer, this);
    }
  }
}

gboolean WindowPlaces::onSaveTimer(gpointer self) {
  assertOnDesktopThread();
  auto* places = static_cast<WindowPlaces*>(self);
  // Cleared first, because this source ends with the return below and a later g_source_remove must
  // not be given its id.
  places->saveTimer_ = 0;
  places->save();
  return G_SOURCE_REMOVE;
}

// Covers every window dragged since the last reset, not just the one that moved last; one whose
// position cannot be read is passed over.
void WindowPlaces::save() {
  const std::vector<ScreenArea> screens = screenAreas();
  for (const auto& w : windows_) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w->window));
    if (!w->dragged || !surface || !memory_)
      continue;
    if (auto place = positionOf(surface)) {
      const auto [width, height] = deviceSize(*w);
      memory_->remember(screens, std::string(widgetFamilyName(w->family)),
                        {place->first, place->second, width, height});
    }
  }
}

// The window's place in device pixels: where the user left it on a monitor still there,
// else its turn in the row of windows standing from the first monitor's corner; either
// fitted inside its monitor.
std::optional<std::pair<int, int>> WindowPlaces::placeOf(const WidgetWindow& w) const {
  const std::vector<ScreenArea> screens = screenAreas();
  if (screens.empty())
    return std::nullopt;
  const auto [width, height] = deviceSize(w);
  if (memory_) {
    if (auto kept =
            memory_->placeOf(screens, std::string(widgetFamilyName(w.family)), {width, height}))
      return kept;
  }
  const ScreenArea& first = screens.front();
  const bool right =
      settings_.corner == DesktopCorner::topRight || settings_.corner == DesktopCorner::bottomRight;
  const bool bottom = settings_.corner == DesktopCorner::bottomLeft ||
                      settings_.corner == DesktopCorner::bottomRight;
  const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
  // Windows earlier in the vector count even when dragged away, so the row keeps their gaps and
  // the others do not shift.
  double offset = settings_.marginX;  // from the corner's side to this window's near edge
  for (const auto& other : windows_) {
    if (other.get() == &w)
      break;
    offset += other->size.width + kWindowGap;
  }
  // With a right corner, a first monitor 3840 wide at x 0, scale 2, margin 24 and windows 300
  // wide, the first window gets 3840 - (24 + 300) * 2 = 3192. The second has offset 336 and gets
  // 2568, leaving 24 device pixels, or 12 points, between them.
  const double x =
      right ? first.x + first.width - (offset + w.size.width) * scale : first.x + offset * scale;
  const double y = bottom ? first.y + first.height - (settings_.marginY + w.size.height) * scale
                          : first.y + settings_.marginY * scale;
  return fitInside(
      first, {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), width, height});
}

void WindowPlaces::reset() {
  if (saveTimer_) {
    g_source_remove(saveTimer_);
    saveTimer_ = 0;
  }
  // Has to precede the loop, since placeOf() prefers a kept place to the row.
  if (memory_)
    memory_->forgetAll();
  for (const auto& w : windows_) {
    // Cleared before the move, so that the ConfigureNotify it causes starts no save.
    w->dragged = false;
    if (auto place = placeOf(*w))
      moveTo(gtk_native_get_surface(GTK_NATIVE(w->window)), place->first, place->second);
  }
}

void WindowPlaces::onRealize(GtkWidget* widget, gpointer data) {
  assertOnDesktopThread();
  auto* w = static_cast<WidgetWindow*>(data);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  // The type must be on the window before it is mapped, which is when the manager reads it.
  markAsDesktopWidget(surface, w->places->settings_.windowType);
  if (auto place = w->places->placeOf(*w))
    moveTo(surface, place->first, place->second);
}

void WindowPlaces::onMap(GtkWidget* widget, gpointer data) {
  assertOnDesktopThread();
  auto* w = static_cast<WidgetWindow*>(data);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  keepBelowEverywhere(surface);
  // Managers that placed the window themselves on mapping are asked again.
  if (auto place = w->places->placeOf(*w))
    moveTo(surface, place->first, place->second);
}

}  // namespace tessary::widgetkit::desktop
