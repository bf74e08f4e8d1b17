// Where the desktop windows stand: a row from the configured corner of the first monitor,
// each window in its turn, unless the user dragged one elsewhere, whose place is kept (per
// monitor, in the state folder's "desktop-places") once it stood still for a second; Reset
// places sends them all back to the row. A window is marked as a desktop widget for the X11
// window manager when realized and kept below on every workspace when mapped.
//
//   WindowPlaces places(settings, stateDir / "desktop-places", windows);
//   places.follow(w);            // each window, after its menu: placed, and dragged by a press
//   places.watch(display);       // where the windows' moves arrive; unwatch() before closing
//
// Desktop thread only. The windows are the caller's and outlive the places.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "widgetkit/desktop/place_memory.h"
#include "widgetkit/desktop/widget_window.h"
#include "widgetkit/host_settings.h"

namespace tessary::widgetkit::desktop {

// The monitors in root device pixels, by connector name: the name a monitor keeps when the
// layout around it changes.
std::vector<ScreenArea> screenAreas() REQUIRES(desktopThread);

class WindowPlaces {
 public:
  // `file`: where the kept places are read and written; none, nothing is kept.
  WindowPlaces(DesktopSettings settings, std::optional<std::filesystem::path> file,
               const std::vector<std::unique_ptr<WidgetWindow>>& windows);
  WindowPlaces(const WindowPlaces&) = delete;
  WindowPlaces& operator=(const WindowPlaces&) = delete;

  // Places the window when it is realized and mapped, and lets a press and drag anywhere on it
  // move it (the window manager moves it; the link under the pointer loses the press).
  void follow(WidgetWindow& w) REQUIRES(desktopThread);
  // Follows the windows' moves on an X11 display; unwatch() ends it (and a pending save).
  void watch(GdkDisplay* display) REQUIRES(desktopThread);
  void unwatch() REQUIRES(desktopThread);

  // Every window back to its turn in the row from the corner, the kept places forgotten.
  void reset() REQUIRES(desktopThread);

 private:
  std::optional<std::pair<int, int>> placeOf(const WidgetWindow& w) const REQUIRES(desktopThread);
  void dragged(WidgetWindow& w, GtkGestureDrag* gesture, double dx, double dy)
      REQUIRES(desktopThread);
  void moved(unsigned long xid) REQUIRES(desktopThread);
  void save() REQUIRES(desktopThread);
  static void onRealize(GtkWidget* widget, gpointer data);
  static void onMap(GtkWidget* widget, gpointer data);
  static gboolean onXEvent(GdkDisplay*, void* event, gpointer self);
  static gboolean onSaveTimer(gpointer self);

  const DesktopSettings settings_;
  const std::vector<std::unique_ptr<WidgetWindow>>& windows_;
  std::optional<PlaceMemory> memory_ GUARDED_BY(desktopThread);
  GdkDisplay* display_ GUARDED_BY(desktopThread) = nullptr;
  gulong xevents_ GUARDED_BY(desktopThread) = 0;
  guint saveTimer_ GUARDED_BY(desktopThread) = 0;
};

}  // namespace tessary::widgetkit::desktop
