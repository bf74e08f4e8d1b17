#include "widgetkit/desktop/desktop_windows.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "base/line_writer.h"
#include "base/mutex.h"
#include "widgetkit/desktop/color_scheme_portal.h"
#include "widgetkit/desktop/desktop_loop.h"
#include "widgetkit/desktop/sign_in_dialog.h"
#include "widgetkit/desktop/widget_window.h"
#include "widgetkit/desktop/window_accessibility.h"
#include "widgetkit/desktop/window_drawing.h"
#include "widgetkit/desktop/window_menu.h"
#include "widgetkit/desktop/window_places.h"
#include "widgetkit/private_folder.h"

namespace tessary::widgetkit::desktop {
namespace {

// What a signed-out placeholder says where the windows offer the sign-in themselves: the
// button below it, not a command in a terminal.
constexpr const char* kSignedOutReason =
    "Nobody is signed in: choose \u201cSign in\u2026\u201d below.";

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

class DesktopWindows final : public Surface, DesktopLoop::Client, WindowOwner {
 public:
  DesktopWindows(std::unique_ptr<DesktopLoop> loop, DesktopRequest request)
      : loop_(std::move(loop)), request_(std::move(request)) {}

  ~DesktopWindows() override {
    {
      MutexLock lock(mutex_);
      stopping_ = true;
    }
    // Everything GTK made goes on the thread that made it. After the display went away the
    // desktop thread has ended with nothing left to close.
    loop_->call([this] {
      assertOnDesktopThread();
      close();
    });
    // A sign-in's request may still be under way: it ends here, not into a process that quits.
    endSignIns();
  }

  // The windows stand; false when the display went away while they were built.
  bool open() {
    return loop_->call([this] {
      assertOnDesktopThread();
      build();
    });
  }

  void show(const SurfaceFrame& frame) override {
    MutexLock lock(mutex_);
    if (stopping_)
      return;
    const bool wake = !pending_;
    pending_ = frame;
    if (wake) {
      loop_->post([this] {
        assertOnDesktopThread();
        takeFrame();
      });
    }
  }

 private:
  void build() REQUIRES(desktopThread) {
    GtkCssProvider* style = gtk_css_provider_new();
    gtk_css_provider_load_from_data(style, kStyle, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(style),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(style);
    std::optional<std::filesystem::path> kept;
    if (!request_.settings.stateDir.empty()) {
      // An earlier version left the state folder open to others.
      (void)narrowFolder(request_.settings.stateDir);
      kept = request_.settings.stateDir / "desktop-places";
    }
    places_.emplace(request_.settings, std::move(kept), windows_);
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
      places_->watch(gdk_display_get_default());
    portal_ = std::make_unique<ColorSchemePortal>([this](std::optional<ui::ColorScheme> scheme) {
      assertOnDesktopThread();
      portalScheme_ = scheme;
      followScheme();
      refreshAll();
    });
    followScheme();
    buildWindows();
    loop_->attach(*this);
  }

  void close() REQUIRES(desktopThread) {
    loop_->detach(*this);
    if (places_)
      places_->unwatch();
    for (auto& window : windows_)
      gtk_window_destroy(GTK_WINDOW(window->window));
    windows_.clear();
    portal_.reset();
  }

  // One line, then the page goes on alone; without a page the widget stops as Quit does.
  // GTK cannot open its display again in this process, so the windows come back only with
  // a new start.
  void displayLost() override REQUIRES(desktopThread) {
    {
      MutexLock lock(mutex_);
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

  void takeFrame() REQUIRES(desktopThread) {
    std::optional<SurfaceFrame> frame;
    {
      MutexLock lock(mutex_);
      frame = std::move(pending_);
      pending_.reset();
    }
    if (frame)
      apply(*frame);
  }

  ui::ColorScheme scheme() const REQUIRES(desktopThread) {
    return portalScheme_.value_or(request_.fallbackScheme);
  }

  // GTK's own widgets (the menu, the sign-in dialog) in the scheme the pictures are drawn in.
  void followScheme() REQUIRES(desktopThread) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 scheme() == ui::ColorScheme::dark ? TRUE : FALSE, nullptr);
  }

  void buildWindows() REQUIRES(desktopThread) {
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

  void noteScale(int scale) REQUIRES(desktopThread) {
    if (scale <= largestScale_)
      return;
    largestScale_ = scale;
    if (request_.scaleGrew)
      request_.scaleGrew(scale);
  }

  void makeWindow(WidgetWindow& w) REQUIRES(desktopThread) {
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
    drawPictureIn(w);
    w.links = gtk_fixed_new();
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), w.area);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.links);
    // Over the links, so that the pointer over the mark shows why the widget is not up to date.
    w.mark = makeStaleMark();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.mark);
    if (request_.account) {
      w.signIn = makeSignInButton();
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.signIn);
    }
    gtk_window_set_child(window, overlay);

    g_signal_connect(w.window, "close-request",
                     G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                       assertOnDesktopThread();
                       static_cast<WidgetWindow*>(data)->owner->quit();
                       return TRUE;
                     }),
                     &w);
    g_signal_connect(w.area, "notify::scale-factor",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                       assertOnDesktopThread();
                       auto* w = static_cast<WidgetWindow*>(data);
                       w->owner->scaleChanged(*w);
                     }),
                     &w);
    addMenu(w,
            {.livePage = request_.pageAddress.has_value(), .account = request_.account != nullptr});
    places_->follow(w);
  }

  void setTitle(WidgetWindow& w, const std::string& name) REQUIRES(desktopThread) {
    const std::string title = name + " (" + familyTitle(w.family) + ')';
    gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
    describeWindow(w);
  }

  // The menu's account items and the placeholder's button follow the shared suite: read on
  // every frame (a sign-in from elsewhere comes with one) and after the windows' own changes.
  void syncAccount() REQUIRES(desktopThread) {
    if (!request_.account)
      return;
    const bool signedIn = request_.account->signedIn();
    if (accountShown_ == signedIn)
      return;
    accountShown_ = signedIn;
    for (auto& w : windows_)
      showAccount(*w, signedIn);
  }

  void reloadNow() override REQUIRES(desktopThread) {
    if (request_.reloadNow)
      request_.reloadNow();
  }

  void openPage(WidgetWindow& w) override REQUIRES(desktopThread) {
    if (request_.pageAddress)
      gtk_show_uri(GTK_WINDOW(w.window), request_.pageAddress->c_str(), GDK_CURRENT_TIME);
  }

  void resetPlaces() override REQUIRES(desktopThread) { places_->reset(); }

  void signIn(WidgetWindow& w) override REQUIRES(desktopThread) {
    if (!request_.account)
      return;
    presentSignInDialog(GTK_WINDOW(w.window), request_.account,
                        {.openAddress =
                             [](GtkWindow* dialog, const std::string& address) {
                               assertOnDesktopThread();
                               gtk_show_uri(dialog, address.c_str(), GDK_CURRENT_TIME);
                               return true;
                             },
                         .signedIn =
                             [this] {
                               assertOnDesktopThread();
                               syncAccount();
                               reloadNow();
                             }});
  }

  void signOut() override REQUIRES(desktopThread) {
    if (!request_.account)
      return;
    if (auto out = request_.account->signOut(); !out)
      g_warning("tessary-widget: %s", out.error().c_str());
    syncAccount();
    reloadNow();
  }

  void quit() override REQUIRES(desktopThread) {
    if (request_.quit)
      request_.quit();
  }

  void scaleChanged(WidgetWindow& w) override REQUIRES(desktopThread) { refresh(w); }

  void apply(const SurfaceFrame& frame) REQUIRES(desktopThread) {
    syncAccount();
    for (auto& w : windows_) {
      if (!frame.title.empty())
        setTitle(*w, frame.title);
      w->stale = frame.status.stale;
      w->reason = frame.placeholder && request_.account && accountShown_ == false
                      ? std::string(kSignedOutReason)
                      : frame.status.reason;
      w->placeholder = frame.placeholder;
      for (const SurfaceView& view : frame.views) {
        if (view.family != w->family)
          continue;
        // Never blank: a frame without this family's view keeps what is shown.
        if (frame.status.shown != w->shown || !w->view) {
          w->view = view.view;
          w->shown = frame.status.shown;
          w->linksBuilt = false;
        }
      }
      describeWindow(*w);
      refresh(*w);
    }
  }

  void refreshAll() REQUIRES(desktopThread) {
    for (auto& w : windows_)
      refresh(*w);
  }

  // Draws the shown view again when the entry, the scale or the scheme changed; the links
  // follow a new entry.
  void refresh(WidgetWindow& w) REQUIRES(desktopThread) {
    if (!w.view)
      return;
    const int scale = std::max(1, gtk_widget_get_scale_factor(w.area));
    noteScale(scale);
    if (!drawPicture(w, scale, scheme()))
      return;
    if (!w.linksBuilt)
      buildLinks(w);
    describeStale(w);
    gtk_widget_queue_draw(w.area);
  }

  // First, so that it ends last: the windows are closed on it before it stops.
  const std::unique_ptr<DesktopLoop> loop_;
  const DesktopRequest request_;
  Mutex mutex_;
  std::optional<SurfaceFrame> pending_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;

  std::vector<std::unique_ptr<WidgetWindow>> windows_ GUARDED_BY(desktopThread);
  std::optional<ui::ColorScheme> portalScheme_ GUARDED_BY(desktopThread);
  std::unique_ptr<ColorSchemePortal> portal_ GUARDED_BY(desktopThread);
  std::optional<WindowPlaces> places_ GUARDED_BY(desktopThread);
  int largestScale_ GUARDED_BY(desktopThread) = 0;  // the largest told through scaleGrew
  std::optional<bool> accountShown_ GUARDED_BY(desktopThread);  // signed in, as the menus show it
};

}  // namespace

// Call it before GTK starts and before other threads run: the variables are read while GTK starts,
// and setenv is not safe while another thread reads the environment.
void preferCairoRenderer() {
  // Either variable already set leaves both alone, so a renderer the user chose is not combined
  // with GL switched off here.
  if (std::getenv("GSK_RENDERER") || std::getenv("GDK_DEBUG"))
    return;
  setenv("GSK_RENDERER", "cairo", 0);
  // Without this GDK still opens GLX or EGL on the display, which maps Mesa's drivers.
  setenv("GDK_DEBUG", "gl-disable", 0);
}

std::expected<std::unique_ptr<Surface>, std::string> openDesktopWindows(DesktopRequest request) {
  auto loop = DesktopLoop::open("tessary-widget");
  if (!loop)
    return std::unexpected(loop.error());
  auto windows = std::make_unique<DesktopWindows>(std::move(*loop), std::move(request));
  if (!windows->open())
    return std::unexpected(std::string("the display went away while the desktop windows opened"));
  return windows;
}

}  // namespace tessary::widgetkit::desktop
