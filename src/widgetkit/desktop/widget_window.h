// One family's window and what it shows: the state the desktop windows' units share (the
// windows, the menu, the places, the drawing, what screen readers hear), and what a window's
// controls ask of the windows around it.
//
//   auto window = std::make_unique<WidgetWindow>();   // the windows fill it and build it
//   refreshPicture(*window, scale, scheme);           // the units work on it
//
// Desktop thread only: made, used and destroyed there; every field says so to the analysis.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/size_points.h"
#include "ui/renderer.h"
#include "ui/view.h"
#include "widgetkit/desktop/desktop_loop.h"
#include "widgetkit/widget_family.h"

namespace tessary::widgetkit::desktop {

class WindowPlaces;
struct WidgetWindow;

// What a window's menu and its own events ask of the windows it stands with.
class WindowOwner {
 public:
  virtual void reloadNow() REQUIRES(desktopThread) = 0;
  virtual void openPage(WidgetWindow& w) REQUIRES(desktopThread) = 0;
  virtual void resetPlaces() REQUIRES(desktopThread) = 0;
  virtual void signIn(WidgetWindow& w) REQUIRES(desktopThread) = 0;
  virtual void signOut() REQUIRES(desktopThread) = 0;
  // The menu's Quit, and the window asked to close.
  virtual void quit() REQUIRES(desktopThread) = 0;
  // The window's scale factor changed: its picture is drawn again.
  virtual void scaleChanged(WidgetWindow& w) REQUIRES(desktopThread) = 0;

 protected:
  ~WindowOwner() = default;
};

struct WidgetWindow {
  WindowOwner* owner GUARDED_BY(desktopThread) = nullptr;
  WindowPlaces* places GUARDED_BY(desktopThread) = nullptr;
  WidgetFamily family GUARDED_BY(desktopThread) = WidgetFamily::systemMedium;
  SizePoints size GUARDED_BY(desktopThread);
  GtkWidget* window GUARDED_BY(desktopThread) = nullptr;
  GtkWidget* area GUARDED_BY(desktopThread) = nullptr;
  // A GtkFixed over the picture holding the link buttons.
  GtkWidget* links GUARDED_BY(desktopThread) = nullptr;
  GtkWidget* menu GUARDED_BY(desktopThread) = nullptr;
  // The menu's account section (the menu owns it).
  GMenu* accountItems GUARDED_BY(desktopThread) = nullptr;
  // The signed-out placeholder's button.
  GtkWidget* signIn GUARDED_BY(desktopThread) = nullptr;
  // The stale mark: its tooltip and description say why.
  GtkWidget* mark GUARDED_BY(desktopThread) = nullptr;
  std::optional<ui::View> view GUARDED_BY(desktopThread);
  std::uint64_t shown GUARDED_BY(desktopThread) = 0;
  bool stale GUARDED_BY(desktopThread) = false;
  std::string reason GUARDED_BY(desktopThread);
  // The shown view is the placeholder: the reason is written on it.
  bool placeholder GUARDED_BY(desktopThread) = false;
  // The picture drawn for the shown entry at the window's scale and scheme.
  std::optional<ui::RenderResult> picture GUARDED_BY(desktopThread);
  int pictureScale GUARDED_BY(desktopThread) = 0;
  ui::ColorScheme pictureScheme GUARDED_BY(desktopThread) = ui::ColorScheme::light;
  std::uint64_t pictureShown GUARDED_BY(desktopThread) = 0;
  bool linksBuilt GUARDED_BY(desktopThread) = false;
  // The user dragged this window: its place is kept once it settles.
  bool dragged GUARDED_BY(desktopThread) = false;
};

// "small", "medium" or "large": how titles and messages name a family.
inline const char* familyTitle(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::systemSmall:
      return "small";
    case WidgetFamily::systemMedium:
      return "medium";
    case WidgetFamily::systemLarge:
      break;
  }
  return "large";
}

}  // namespace tessary::widgetkit::desktop
