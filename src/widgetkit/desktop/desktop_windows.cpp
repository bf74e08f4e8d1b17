#include "widgetkit/desktop/desktop_windows.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <pthread.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "base/line_writer.h"
#include "base/mutex.h"
#include "ui/renderer.h"
#include "widgetkit/desktop/color_scheme_portal.h"
#include "widgetkit/desktop/place_memory.h"
#include "widgetkit/desktop/sign_in_dialog.h"
#include "widgetkit/desktop/x11_placement.h"
#include "widgetkit/placeholder_reason.h"
#include "widgetkit/private_folder.h"
#include "widgetkit/spoken_text.h"

namespace tessary::widgetkit::desktop {
namespace {

constexpr double kWindowGap = 12;    // points between two windows standing side by side
constexpr double kDragStart = 6;     // points the pointer moves before a press becomes a drag
constexpr double kBadgeRadius = 7;   // points: the stale mark in the top right corner
constexpr double kBadgeCentre = 18;  // points from the top and the right edge to its centre
constexpr int kBadgeBox = 22;        // points: the mark's own widget, a square round the disc
constexpr double kButtonGap = 8;     // points between the placeholder's reason and its button

// Link buttons show nothing of their own: the picture under them is the link. Keyboard
// focus still shows as an outline.
constexpr const char* kStyle =
    "window.tessary-widget { background: transparent; box-shadow: none; }"
    "button.tessary-link, button.tessary-link:hover, button.tessary-link:active {"
    "  background: none; border: none; box-shadow: none; padding: 0; margin: 0;"
    "  min-width: 0; min-height: 0; outline: none; }"
    "button.tessary-link:focus-visible { outline: 3px solid #0a84ff; outline-offset: -3px;"
    "  border-radius: 14px; }"
    "button.tessary-sign-in { border-radius: 999px; padding: 4px 16px; font-weight: bold;"
    "  background: #1d9bf0; color: white; border: none; box-shadow: none; }"
    "button.tessary-sign-in:hover { background: #1a8cd8; }"
    "button.tessary-sign-in:focus-visible { outline: 3px solid #0a84ff; outline-offset: 2px; }";

std::string familyTitle(WidgetFamily family) {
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

// The monitors in root device pixels, by connector name: the name a monitor keeps when the
// layout around it changes.
std::vector<ScreenArea> screenAreas() {
  std::vector<ScreenArea> screens;
  GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    const char* connector = gdk_monitor_get_connector(monitor);
    screens.push_back({connector && *connector ? connector : "monitor-" + std::to_string(i),
                       area.x * scale, area.y * scale, area.width * scale, area.height * scale});
    g_object_unref(monitor);
  }
  return screens;
}

class DesktopWindows;

// One family's window and what it shows; lives and dies on the desktop thread.
struct WidgetWindow {
  DesktopWindows* owner = nullptr;
  WidgetFamily family = WidgetFamily::systemMedium;
  SizePoints size;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* links = nullptr;  // a GtkFixed over the picture holding the link buttons
  GtkWidget* menu = nullptr;
  GMenu* accountItems = nullptr;  // the menu's account section (the menu owns it)
  GtkWidget* signIn = nullptr;    // the signed-out placeholder's button
  GtkWidget* mark = nullptr;      // the stale mark: its tooltip and description say why
  std::optional<ui::View> view;
  std::uint64_t shown = 0;
  bool stale = false;
  std::string reason;
  bool placeholder = false;  // the shown view is the placeholder: the reason is written on it
  // The picture drawn for the shown entry at the window's scale and scheme.
  std::optional<ui::RenderResult> picture;
  int pictureScale = 0;
  ui::ColorScheme pictureScheme = ui::ColorScheme::light;
  std::uint64_t pictureShown = 0;
  bool linksBuilt = false;
  // The user dragged this window: its place is kept once it settles.
  bool dragged = false;
};

class DesktopWindows final : public DesktopSurface {
 public:
  explicit DesktopWindows(DesktopRequest request) : request_(std::move(request)) {}

  ~DesktopWindows() override {
    bool lost = false;
    {
      MutexLock lock(mutex_);
      stopping_ = true;
      lost = displayLost_;
    }
    if (thread_.joinable()) {
      // After the display went away the desktop thread has ended and nothing iterates the
      // main context any more.
      if (!lost)
        g_idle_add_full(G_PRIORITY_HIGH, &DesktopWindows::quitOnDesktop, this, nullptr);
      thread_.join();
    }
  }

  std::expected<void, std::string> start() {
    std::promise<std::optional<std::string>> opened;
    auto result = opened.get_future();
    thread_ = std::thread([this, opened = std::move(opened)]() mutable { run(opened); });
    std::optional<std::string> failure;
    try {
      failure = result.get();
    } catch (const std::future_error&) {
      failure = "the display went away while the desktop windows opened";  // thread ended
    }
    if (failure) {
      thread_.join();
      return std::unexpected(*failure);
    }
    return {};
  }

  void show(DesktopFrame frame) override {
    MutexLock lock(mutex_);
    if (stopping_)
      return;
    const bool wake = !pending_;
    pending_ = std::move(frame);
    if (wake)
      g_idle_add_full(G_PRIORITY_DEFAULT, &DesktopWindows::takeFrame, this, nullptr);
  }

 private:
  // The desktop thread: GTK from initialisation to the last window.
  void run(std::promise<std::optional<std::string>>& opened) {
    desktopThread_ = std::this_thread::get_id();
    g_set_prgname("tessary-widget");
    if (!gtk_init_check()) {
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      // The display's name tells a mistyped DISPLAY from a server that is not running.
      std::string named;
      if (wayland != nullptr)
        named += "WAYLAND_DISPLAY=" + std::string(wayland);
      if (display != nullptr)
        named += (named.empty() ? "" : ", ") + std::string("DISPLAY=") + display;
      opened.set_value(!display && !wayland
                           ? "no display for the desktop windows (neither "
                             "DISPLAY nor WAYLAND_DISPLAY is set)"
                           : "the desktop windows could not open the display (" + named + ")");
      return;
    }
    loop_ = g_main_loop_new(nullptr, FALSE);
    GtkCssProvider* style = gtk_css_provider_new();
    gtk_css_provider_load_from_data(style, kStyle, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(style),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(style);
    if (!request_.settings.stateDir.empty()) {
      // An earlier version left the state folder open to others.
      (void)narrowFolder(request_.settings.stateDir);
      places_.emplace(request_.settings.stateDir / "desktop-places");
    }
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
      g_signal_connect(gdk_display_get_default(), "xevent", G_CALLBACK(&DesktopWindows::onXEvent),
                       this);
      watchForDisplayLoss();
    }
    portal_ = std::make_unique<ColorSchemePortal>([this](std::optional<ui::ColorScheme> scheme) {
      portalScheme_ = scheme;
      followScheme();
      refreshAll();
    });
    followScheme();
    buildWindows();
    opened_ = true;
    opened.set_value(std::nullopt);
    g_main_loop_run(loop_);
    // Everything GTK made goes on the thread that made it.
    for (auto& window : windows_)
      gtk_window_destroy(GTK_WINDOW(window->window));
    windows_.clear();
    portal_.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_loop_unref(loop_);
  }

  // GDK ends the whole process when its X connection breaks, the live page with it. Xlib
  // calls the connection's exit handler instead once GDK's handler is replaced; going back
  // from it into Xlib, cairo and GDK with a dead connection can leave Xlib's lock held
  // (the desktop thread then hangs), so the desktop thread ends right there: nothing else
  // in the process touches GTK, whose windows are given up with the connection.
  void watchForDisplayLoss() {
    XSetIOErrorHandler(+[](Display*) { return 0; });  // replaces GDK's, which exits
    XSetIOErrorExitHandler(
        gdk_x11_display_get_xdisplay(gdk_display_get_default()),
        +[](Display*, void* data) {
          auto* self = static_cast<DesktopWindows*>(data);
          if (std::this_thread::get_id() != self->desktopThread_)
            return;
          self->sayDisplayLost();
          pthread_exit(nullptr);
        },
        this);
  }

  // One line, then the page goes on alone; without a page the widget stops as Quit does.
  // GTK cannot open its display again in this process, so the windows come back only with
  // a new start.
  void sayDisplayLost() {
    if (!opened_)
      return;  // opening fails with the reason instead
    {
      MutexLock lock(mutex_);
      displayLost_ = true;
      stopping_ = true;
    }
    const char* display = std::getenv("DISPLAY");
    const std::string named = display ? std::string(" (DISPLAY=") + display + ')' : "";
    const LineWriter errors(&std::cerr);
    if (request_.pageAddress) {
      errors.line("desktop: the display went away" + named +
                  "; the windows are closed and the live page keeps serving at " +
                  *request_.pageAddress + " (start the widget again to show the windows)");
    } else {
      errors.line("desktop: the display went away" + named + "; the widget stops");
      quit();
    }
  }

  static gboolean quitOnDesktop(gpointer self) {
    g_main_loop_quit(static_cast<DesktopWindows*>(self)->loop_);
    return G_SOURCE_REMOVE;
  }

  static gboolean takeFrame(gpointer data) {
    auto* self = static_cast<DesktopWindows*>(data);
    std::optional<DesktopFrame> frame;
    {
      MutexLock lock(self->mutex_);
      frame = std::move(self->pending_);
      self->pending_.reset();
    }
    if (frame)
      self->apply(*frame);
    return G_SOURCE_REMOVE;
  }

  ui::ColorScheme scheme() const { return portalScheme_.value_or(request_.fallbackScheme); }

  // GTK's own widgets (the menu, the sign-in dialog) in the scheme the pictures are drawn in.
  void followScheme() {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 scheme() == ui::ColorScheme::dark ? TRUE : FALSE, nullptr);
  }

  void buildWindows() {
    const DesktopSettings& settings = request_.settings;
    for (WidgetFamily family : settings.families) {
      auto window = std::make_unique<WidgetWindow>();
      window->owner = this;
      window->family = family;
      window->size = request_.sizes.of(family);
      makeWindow(*window);
      windows_.push_back(std::move(window));
    }
    syncAccount();
    for (auto& window : windows_)
      gtk_window_present(GTK_WINDOW(window->window));
    GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
      auto* shown = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
      noteScale(gdk_monitor_get_scale_factor(shown));
      g_object_unref(shown);
    }
    for (auto& window : windows_)
      noteScale(gtk_widget_get_scale_factor(window->window));
  }

  void noteScale(int scale) {
    if (scale <= largestScale_)
      return;
    largestScale_ = scale;
    if (request_.scaleGrew)
      request_.scaleGrew(scale);
  }

  void makeWindow(WidgetWindow& w) {
    const int width = static_cast<int>(std::lround(w.size.width));
    const int height = static_cast<int>(std::lround(w.size.height));
    w.window = gtk_window_new();
    GtkWindow* window = GTK_WINDOW(w.window);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_default_size(window, width, height);
    gtk_widget_add_css_class(w.window, "tessary-widget");
    setTitle(w, "Tessary");

    w.area = gtk_drawing_area_new();
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(w.area), width);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(w.area), height);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(w.area), &DesktopWindows::draw, &w, nullptr);
    w.links = gtk_fixed_new();
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), w.area);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.links);
    // A widget of its own over the links, so that the pointer over the mark shows why the
    // widget is not up to date and a screen reader finds the mark with the reason.
    w.mark = GTK_WIDGET(
        g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr));
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(w.mark), kBadgeBox);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(w.mark), kBadgeBox);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(w.mark), &DesktopWindows::drawMark, nullptr,
                                   nullptr);
    gtk_widget_set_halign(w.mark, GTK_ALIGN_END);
    gtk_widget_set_valign(w.mark, GTK_ALIGN_START);
    const int badgeMargin = static_cast<int>(std::lround(kBadgeCentre - kBadgeBox / 2.0));
    gtk_widget_set_margin_top(w.mark, badgeMargin);
    gtk_widget_set_margin_end(w.mark, badgeMargin);
    gtk_widget_set_visible(w.mark, FALSE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(w.mark), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Not updated", -1);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.mark);
    if (request_.account) {
      // On the signed-out placeholder: the way in, for the pointer and the keyboard alike.
      w.signIn = gtk_button_new_with_label("Sign in\u2026");
      gtk_widget_add_css_class(w.signIn, "tessary-sign-in");
      gtk_widget_set_halign(w.signIn, GTK_ALIGN_CENTER);
      gtk_widget_set_valign(w.signIn, GTK_ALIGN_END);
      gtk_widget_set_margin_bottom(w.signIn, 14);
      gtk_widget_set_visible(w.signIn, FALSE);
      gtk_accessible_update_property(GTK_ACCESSIBLE(w.signIn), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                     "Sign in to Tessary", -1);
      gtk_actionable_set_action_name(GTK_ACTIONABLE(w.signIn), "widget.sign-in");
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.signIn);
    }
    gtk_window_set_child(window, overlay);

    g_signal_connect(w.window, "realize", G_CALLBACK(&DesktopWindows::onRealize), &w);
    g_signal_connect(w.window, "map", G_CALLBACK(&DesktopWindows::onMap), &w);
    g_signal_connect(w.window, "close-request", G_CALLBACK(&DesktopWindows::onCloseRequest), &w);
    g_signal_connect(w.area, "notify::scale-factor", G_CALLBACK(&DesktopWindows::onScale), &w);
    addActions(w);
    addGestures(w);
  }

  void setTitle(WidgetWindow& w, const std::string& name) {
    const std::string title = name + " (" + familyTitle(w.family) + ')';
    gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
    updateDescription(w);
  }

  void updateDescription(WidgetWindow& w) {
    const char* title = gtk_window_get_title(GTK_WINDOW(w.window));
    const std::string description = w.stale ? "Not updated: " + w.reason : "";
    gtk_accessible_update_property(GTK_ACCESSIBLE(w.window), GTK_ACCESSIBLE_PROPERTY_LABEL, title,
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, description.c_str(), -1);
  }

  // The menu's actions: Reload now, Open the live page (when serving), signing in and out,
  // Reset places, Quit.
  void addActions(WidgetWindow& w) {
    GSimpleActionGroup* actions = g_simple_action_group_new();
    auto add = [&](const char* name, GCallback callback) {
      GSimpleAction* action = g_simple_action_new(name, nullptr);
      g_signal_connect(action, "activate", callback, &w);
      g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
      g_object_unref(action);
    };
    add("reload", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          auto* w = static_cast<WidgetWindow*>(data);
          if (w->owner->request_.reloadNow)
            w->owner->request_.reloadNow();
        }));
    add("page", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          auto* w = static_cast<WidgetWindow*>(data);
          if (w->owner->request_.pageAddress)
            gtk_show_uri(GTK_WINDOW(w->window), w->owner->request_.pageAddress->c_str(),
                         GDK_CURRENT_TIME);
        }));
    add("reset-places", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          static_cast<WidgetWindow*>(data)->owner->resetPlaces();
        }));
    add("quit", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          static_cast<WidgetWindow*>(data)->owner->quit();
        }));
    add("sign-in", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          auto* w = static_cast<WidgetWindow*>(data);
          w->owner->signIn(*w);
        }));
    add("sign-out", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          static_cast<WidgetWindow*>(data)->owner->signOut();
        }));
    gtk_widget_insert_action_group(w.window, "widget", G_ACTION_GROUP(actions));
    g_object_unref(actions);

    GMenu* model = g_menu_new();
    g_menu_append(model, "Reload now", "widget.reload");
    if (request_.pageAddress)
      g_menu_append(model, "Open the live page", "widget.page");
    if (request_.account) {
      w.accountItems = g_menu_new();
      g_menu_append_section(model, nullptr, G_MENU_MODEL(w.accountItems));
      g_object_unref(w.accountItems);  // the menu keeps it
    }
    GMenu* last = g_menu_new();
    g_menu_append(last, "Reset places", "widget.reset-places");
    g_menu_append(last, "Quit", "widget.quit");
    g_menu_append_section(model, nullptr, G_MENU_MODEL(last));
    g_object_unref(last);
    w.menu = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
    g_object_unref(model);
    gtk_widget_set_parent(w.menu, w.window);
    gtk_popover_set_has_arrow(GTK_POPOVER(w.menu), FALSE);
    g_signal_connect(w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* w = static_cast<WidgetWindow*>(data);
                       if (w->menu)
                         gtk_widget_unparent(w->menu);
                       w->menu = nullptr;
                     }),
                     &w);
  }

  void addGestures(WidgetWindow& w) {
    // Right click: the menu where the pointer is.
    // Seen before the link under the pointer, whose own menu (copy the address) it replaces.
    GtkGesture* secondary = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(secondary), GTK_PHASE_CAPTURE);
    g_signal_connect(
        secondary, "pressed",
        G_CALLBACK(+[](GtkGestureClick* gesture, int, double x, double y, gpointer data) {
          gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
          static_cast<WidgetWindow*>(data)->owner->popUpMenu(*static_cast<WidgetWindow*>(data), x,
                                                             y);
        }),
        &w);
    gtk_widget_add_controller(w.window, GTK_EVENT_CONTROLLER(secondary));

    // The Menu key (or Shift+F10): the menu at the window's corner. Seen before the focused
    // link, whose own key binding for the same keys opens its menu (copy the address) instead.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string("Menu|<Shift>F10"),
                         gtk_callback_action_new(
                             +[](GtkWidget*, GVariant*, gpointer data) -> gboolean {
                               auto* w = static_cast<WidgetWindow*>(data);
                               w->owner->popUpMenu(*w, 16, 16);
                               return TRUE;
                             },
                             &w, nullptr)));
    gtk_widget_add_controller(w.window, keys);

    // Press and drag anywhere: the window manager moves the window. Seen before the link
    // under the pointer, which loses the press once it became a drag.
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    g_signal_connect(drag, "drag-update",
                     G_CALLBACK(+[](GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
                       static_cast<WidgetWindow*>(data)->owner->dragged(
                           *static_cast<WidgetWindow*>(data), gesture, dx, dy);
                     }),
                     &w);
    gtk_widget_add_controller(w.window, GTK_EVENT_CONTROLLER(drag));
  }

  // The menu's account items and the placeholder's button follow the shared suite: read on
  // every frame (a sign-in from elsewhere comes with one) and after the windows' own changes.
  void syncAccount() {
    if (!request_.account)
      return;
    const bool signedIn = request_.account->signedIn();
    if (accountShown_ == signedIn)
      return;
    accountShown_ = signedIn;
    for (auto& w : windows_) {
      g_menu_remove_all(w->accountItems);
      if (signedIn) {
        g_menu_append(w->accountItems, "Sign out", "widget.sign-out");
        g_menu_append(w->accountItems, "Sign in as another account\u2026", "widget.sign-in");
      } else {
        g_menu_append(w->accountItems, "Sign in\u2026", "widget.sign-in");
      }
      gtk_widget_set_visible(w->signIn, !signedIn);
    }
  }

  void signIn(WidgetWindow& w) {
    if (!request_.account)
      return;
    presentSignInDialog(GTK_WINDOW(w.window), request_.account,
                        {.openAddress =
                             [](GtkWindow* dialog, const std::string& address) {
                               gtk_show_uri(dialog, address.c_str(), GDK_CURRENT_TIME);
                               return true;
                             },
                         .signedIn =
                             [this] {
                               syncAccount();
                               if (request_.reloadNow)
                                 request_.reloadNow();
                             }});
  }

  void signOut() {
    if (!request_.account)
      return;
    if (auto out = request_.account->signOut(); !out)
      g_warning("tessary-widget: %s", out.error().c_str());
    syncAccount();
    if (request_.reloadNow)
      request_.reloadNow();
  }

  void popUpMenu(WidgetWindow& w, double x, double y) {
    if (!w.menu)
      return;
    const GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(w.menu), &at);
    gtk_popover_popup(GTK_POPOVER(w.menu));
  }

  void dragged(WidgetWindow& w, GtkGestureDrag* gesture, double dx, double dy) {
    if (std::hypot(dx, dy) < kDragStart)
      return;
    double x = 0;
    double y = 0;
    gtk_gesture_drag_get_start_point(gesture, &x, &y);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.window));
    GdkEventSequence* sequence =
        gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture));
    GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture), sequence);
    if (!surface || !GDK_IS_TOPLEVEL(surface) || !event)
      return;
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    w.dragged = true;
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gdk_event_get_device(event), GDK_BUTTON_PRIMARY,
                            x, y, gdk_event_get_time(event));
    gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesture));
  }

  // A moved window reports its new place in ConfigureNotify; the place is kept once the
  // window has stood still for a second (one short timer, only after a drag).
  static gboolean onXEvent(GdkDisplay*, XEvent* event, gpointer data) {
    auto* self = static_cast<DesktopWindows*>(data);
    if (event->type != ConfigureNotify)
      return FALSE;
    for (auto& w : self->windows_) {
      GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w->window));
      if (w->dragged && surface && isX11Surface(surface) &&
          gdk_x11_surface_get_xid(surface) == event->xconfigure.window) {
        if (self->saveTimer_)
          g_source_remove(self->saveTimer_);
        self->saveTimer_ = g_timeout_add(1000, &DesktopWindows::savePlaces, self);
      }
    }
    return FALSE;
  }

  static gboolean savePlaces(gpointer data) {
    auto* self = static_cast<DesktopWindows*>(data);
    self->saveTimer_ = 0;
    const std::vector<ScreenArea> screens = screenAreas();
    for (auto& w : self->windows_) {
      GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w->window));
      if (!w->dragged || !surface || !self->places_)
        continue;
      if (auto place = positionOf(surface)) {
        const auto [width, height] = deviceSize(*w);
        self->places_->remember(screens, std::string(widgetFamilyName(w->family)),
                                {place->first, place->second, width, height});
      }
    }
    return G_SOURCE_REMOVE;
  }

  static std::pair<int, int> deviceSize(const WidgetWindow& w) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
    return {static_cast<int>(std::lround(w.size.width * scale)),
            static_cast<int>(std::lround(w.size.height * scale))};
  }

  // The window's place in device pixels: where the user left it on a monitor still there,
  // else its turn in the row of windows standing from the first monitor's corner; either
  // fitted inside its monitor.
  std::optional<std::pair<int, int>> placeOf(const WidgetWindow& w) const {
    const std::vector<ScreenArea> screens = screenAreas();
    if (screens.empty())
      return std::nullopt;
    const auto [width, height] = deviceSize(w);
    if (places_) {
      if (auto kept =
              places_->placeOf(screens, std::string(widgetFamilyName(w.family)), {width, height}))
        return kept;
    }
    const ScreenArea& first = screens.front();
    const DesktopSettings& settings = request_.settings;
    const bool right =
        settings.corner == DesktopCorner::topRight || settings.corner == DesktopCorner::bottomRight;
    const bool bottom = settings.corner == DesktopCorner::bottomLeft ||
                        settings.corner == DesktopCorner::bottomRight;
    const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
    double offset = settings.marginX;  // from the corner's side to this window's near edge
    for (const auto& other : windows_) {
      if (other.get() == &w)
        break;
      offset += other->size.width + kWindowGap;
    }
    const double x =
        right ? first.x + first.width - (offset + w.size.width) * scale : first.x + offset * scale;
    const double y = bottom ? first.y + first.height - (settings.marginY + w.size.height) * scale
                            : first.y + settings.marginY * scale;
    return fitInside(
        first, {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), width, height});
  }

  // Every window back to its turn in the row from the corner, the kept places forgotten.
  void resetPlaces() {
    if (saveTimer_) {
      g_source_remove(saveTimer_);
      saveTimer_ = 0;
    }
    if (places_)
      places_->forgetAll();
    for (auto& w : windows_) {
      w->dragged = false;
      if (auto place = placeOf(*w))
        moveTo(gtk_native_get_surface(GTK_NATIVE(w->window)), place->first, place->second);
    }
  }

  static void onRealize(GtkWidget* widget, gpointer data) {
    auto* w = static_cast<WidgetWindow*>(data);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    markAsDesktopWidget(surface, w->owner->request_.settings.windowType);
    if (auto place = w->owner->placeOf(*w))
      moveTo(surface, place->first, place->second);
  }

  static void onMap(GtkWidget* widget, gpointer data) {
    auto* w = static_cast<WidgetWindow*>(data);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    keepBelowEverywhere(surface);
    // Managers that placed the window themselves on mapping are asked again.
    if (auto place = w->owner->placeOf(*w))
      moveTo(surface, place->first, place->second);
  }

  static gboolean onCloseRequest(GtkWindow*, gpointer data) {
    static_cast<WidgetWindow*>(data)->owner->quit();
    return TRUE;
  }

  void quit() {
    if (request_.quit)
      request_.quit();
  }

  static void onScale(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<WidgetWindow*>(data);
    w->owner->refresh(*w);
  }

  void apply(const DesktopFrame& frame) {
    syncAccount();
    for (auto& w : windows_) {
      if (!frame.title.empty())
        setTitle(*w, frame.title);
      w->stale = frame.stale;
      w->reason = frame.reason;
      w->placeholder = frame.placeholder;
      for (const DesktopView& view : frame.views) {
        if (view.family != w->family)
          continue;
        // Never blank: a frame without this family's view keeps what is shown.
        if (frame.shown != w->shown || !w->view) {
          w->view = view.view;
          w->shown = frame.shown;
          w->linksBuilt = false;
        }
      }
      updateDescription(*w);
      refresh(*w);
    }
  }

  void refreshAll() {
    for (auto& w : windows_)
      refresh(*w);
  }

  // Draws the shown view again when the entry, the scale or the scheme changed; the links
  // follow a new entry.
  void refresh(WidgetWindow& w) {
    if (!w.view)
      return;
    const int scale = std::max(1, gtk_widget_get_scale_factor(w.area));
    noteScale(scale);
    const ui::ColorScheme current = scheme();
    if (!w.picture || w.pictureScale != scale || w.pictureScheme != current ||
        w.pictureShown != w.shown) {
      auto drawn = ui::render(*w.view, w.size, ui::RenderOptions{double(scale), current});
      if (!drawn) {
        g_warning("tessary-widget: could not draw the %s widget: %s", familyTitle(w.family).c_str(),
                  drawn.error().message().c_str());
        return;
      }
      w.picture = std::move(*drawn);
      w.pictureScale = scale;
      w.pictureScheme = current;
      w.pictureShown = w.shown;
    }
    if (!w.linksBuilt)
      buildLinks(w);
    updateTooltips(w);
    gtk_widget_queue_draw(w.area);
  }

  // A focusable link per tap target, over the picture: the whole widget for its widgetURL,
  // each card for its link; each named by the texts it shows.
  void buildLinks(WidgetWindow& w) {
    while (GtkWidget* child = gtk_widget_get_first_child(w.links))
      gtk_fixed_remove(GTK_FIXED(w.links), child);
    auto add = [&](const std::string& url, const ui::Rect& rect, const std::string& spoken) {
      GtkWidget* link = gtk_link_button_new_with_label(url.c_str(), "");
      gtk_widget_add_css_class(link, "tessary-link");
      gtk_widget_set_size_request(link, static_cast<int>(std::lround(rect.width)),
                                  static_cast<int>(std::lround(rect.height)));
      gtk_accessible_update_property(GTK_ACCESSIBLE(link), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                     spoken.c_str(), -1);
      gtk_fixed_put(GTK_FIXED(w.links), link, rect.x, rect.y);
    };
    const ui::RenderResult& picture = *w.picture;
    if (picture.widgetURL)
      add(*picture.widgetURL, ui::Rect{0, 0, w.size.width, w.size.height}, spokenText(*w.view));
    const std::vector<std::string> spoken = spokenLinkTexts(*w.view);
    for (std::size_t index = 0; index < picture.links.size(); ++index) {
      add(picture.links[index].url, picture.links[index].rect,
          index < spoken.size() ? spoken[index] : std::string());
    }
    w.linksBuilt = true;
  }

  void updateTooltips(WidgetWindow& w) {
    const std::string tip = w.stale ? "Not updated: " + w.reason : std::string();
    for (GtkWidget* child = gtk_widget_get_first_child(w.links); child;
         child = gtk_widget_get_next_sibling(child)) {
      gtk_widget_set_tooltip_text(child, w.stale ? tip.c_str() : nullptr);
      gtk_accessible_update_property(GTK_ACCESSIBLE(child), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                     tip.c_str(), -1);
    }
    gtk_widget_set_tooltip_text(w.area, w.stale ? tip.c_str() : nullptr);
    gtk_widget_set_tooltip_text(w.mark, w.stale ? tip.c_str() : nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(w.mark), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   w.stale ? w.reason.c_str() : "", -1);
    gtk_widget_set_visible(w.mark, w.stale);
  }

  // Points at the bottom of the window left to the placeholder's button when it shows.
  static double buttonReserve(const WidgetWindow& w) {
    if (!w.signIn || !gtk_widget_get_visible(w.signIn))
      return 0;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(w.signIn, w.area, &bounds))
      return 56;  // not laid out yet: about the button's height and margin
    return w.size.height - bounds.origin.y + kButtonGap;
  }

  static void draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
    auto* w = static_cast<WidgetWindow*>(data);
    if (!w->picture)
      return;
    const tessary::Image& pixels = w->picture->pixels;
    if (pixels.isEmpty())
      return;
    // The renderer's own pixels, one to one with the window's device pixels.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels.pixels().data())),
        CAIRO_FORMAT_ARGB32, pixels.width(), pixels.height(), pixels.width() * 4);
    cairo_surface_set_device_scale(surface, w->pictureScale, w->pictureScale);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    if (w->stale && w->placeholder)
      drawPlaceholderReason(cr, w->size, w->reason, w->pictureScheme, buttonReserve(*w));
  }

  // A small amber disc with a dark ring in the top right corner, inside the rounded corner.
  static void drawMark(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer) {
    const double x = width / 2.0;
    const double y = height / 2.0;
    cairo_arc(cr, x, y, kBadgeRadius + 1.5, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill(cr);
    cairo_arc(cr, x, y, kBadgeRadius, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1.0, 0.72, 0.0);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_line_width(cr, 1.8);
    cairo_move_to(cr, x, y - 4);
    cairo_line_to(cr, x, y + 1);
    cairo_stroke(cr);
    cairo_arc(cr, x, y + 3.6, 1.1, 0, 2 * M_PI);
    cairo_fill(cr);
  }

  DesktopRequest request_;
  std::thread thread_;
  Mutex mutex_;
  std::optional<DesktopFrame> pending_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool displayLost_ GUARDED_BY(mutex_) = false;

  // The desktop thread's own.
  GMainLoop* loop_ = nullptr;
  std::thread::id desktopThread_;
  bool opened_ = false;  // the windows stand and start() was told so
  std::vector<std::unique_ptr<WidgetWindow>> windows_;
  std::optional<ui::ColorScheme> portalScheme_;
  std::unique_ptr<ColorSchemePortal> portal_;
  std::optional<PlaceMemory> places_;
  guint saveTimer_ = 0;
  int largestScale_ = 0;              // the largest told through scaleGrew
  std::optional<bool> accountShown_;  // signed in, as the menus show it
};

}  // namespace

void preferCairoRenderer() {
  if (std::getenv("GSK_RENDERER") || std::getenv("GDK_DEBUG"))
    return;
  setenv("GSK_RENDERER", "cairo", 0);
  // Without this GDK still opens GLX or EGL on the display, which maps Mesa's drivers.
  setenv("GDK_DEBUG", "gl-disable", 0);
}

std::expected<std::unique_ptr<DesktopSurface>, std::string> openDesktopWindows(
    DesktopRequest request) {
  auto windows = std::make_unique<DesktopWindows>(std::move(request));
  if (auto started = windows->start(); !started)
    return std::unexpected(started.error());
  return windows;
}

}  // namespace tessary::widgetkit::desktop
