// The desktop's colour scheme from the freedesktop Settings portal on the session bus
// (org.freedesktop.appearance color-scheme: 1 dark, 2 light, 0 no preference), read at start
// and followed through SettingChanged.
//
//   ColorSchemePortal portal([](std::optional<ui::ColorScheme> scheme) { redraw(scheme); });
//
// Desktop thread only: the answers arrive on GLib's default main context.
#pragma once

#include <functional>
#include <optional>

#include <gio/gio.h>

#include "ui/color.h"
#include "widgetkit/desktop/desktop_loop.h"

namespace tessary::widgetkit::desktop {

// 1 dark, 2 light, anything else no preference.
std::optional<ui::ColorScheme> colorSchemeFromPortal(guint32 value);

class ColorSchemePortal {
 public:
  // `changed` gets the portal's preference, nothing when it has none or is not there; on the
  // desktop thread, which it may assume (assertOnDesktopThread()).
  explicit ColorSchemePortal(std::function<void(std::optional<ui::ColorScheme>)> changed);
  ~ColorSchemePortal();
  ColorSchemePortal(const ColorSchemePortal&) = delete;
  ColorSchemePortal& operator=(const ColorSchemePortal&) = delete;

 private:
  static void onRead(GObject* source, GAsyncResult* result, gpointer self);
  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* signal, GVariant* parameters, gpointer self);
  void take(GVariant* value) REQUIRES(desktopThread);

  std::function<void(std::optional<ui::ColorScheme>)> changed_ GUARDED_BY(desktopThread);
  GDBusConnection* bus_ GUARDED_BY(desktopThread) = nullptr;
  GCancellable* cancellable_ GUARDED_BY(desktopThread) = nullptr;
  guint subscription_ GUARDED_BY(desktopThread) = 0;
};

}  // namespace tessary::widgetkit::desktop
