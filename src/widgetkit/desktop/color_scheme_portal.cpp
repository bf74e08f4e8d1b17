/*
 * Follows the desktop's light or dark preference over the session bus and passes each answer to
 * one callback. The constructor subscribes to changes and asks once for the current value; the
 * reply and the signals both end in take(), which turns the number into a scheme or into nothing.
 * The bus calls hold a bare pointer to the object, so its destructor has to end both of them.
 */
#include "widgetkit/desktop/color_scheme_portal.h"

#include <cstring>

namespace tessary::widgetkit::desktop {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// Read() answers v, older portals v wrapped in another v: unwrap down to the number.
std::optional<guint32> schemeNumber(GVariant* value) {
  // Takes a reference of its own, so the loop can release each layer as it goes down and the
  // caller's value stays valid.
  GVariant* current = g_variant_ref(value);
  while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  std::optional<guint32> number;
  if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32))
    number = g_variant_get_uint32(current);
  g_variant_unref(current);
  return number;
}

}  // namespace

// Any number other than 1 and 2, 0 included, states no preference and gives nothing.
std::optional<ui::ColorScheme> colorSchemeFromPortal(guint32 value) {
  if (value == 1)
    return ui::ColorScheme::dark;
  if (value == 2)
    return ui::ColorScheme::light;
  return std::nullopt;
}

ColorSchemePortal::ColorSchemePortal(std::function<void(std::optional<ui::ColorScheme>)> changed)
    : changed_(std::move(changed)) {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_)
    return;  // no session bus: the setting decides
  // Subscribing comes before the read, so a change made between the two is not missed. The last
  // string limits delivery to signals whose first argument is the appearance namespace.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
      G_DBUS_SIGNAL_FLAGS_NONE, &ColorSchemePortal::onSignal, this, nullptr);
  cancellable_ = g_cancellable_new();
  // The call does not block, does not start a portal that is not running, and gives up after 2000
  // milliseconds. A reply of another type than "(v)" arrives as an error.
  g_dbus_connection_call(bus_, kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancellable_,
                         &ColorSchemePortal::onRead, this);
}

ColorSchemePortal::~ColorSchemePortal() {
  // Cancelling does not stop onRead from being called: it still runs later, with a cancelled
  // error, when this object no longer exists.
  if (cancellable_) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (bus_) {
    if (subscription_)
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

void ColorSchemePortal::onRead(GObject* source, GAsyncResult* result, gpointer self) {
  assertOnDesktopThread();
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // Cancelled means the portal object is gone; anything else means no portal.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    // self may be used only when the call was not cancelled; otherwise it points to a destroyed
    // object.
    if (!cancelled)
      static_cast<ColorSchemePortal*>(self)->changed_(std::nullopt);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  static_cast<ColorSchemePortal*>(self)->take(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void ColorSchemePortal::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* signal, GVariant* parameters, gpointer self) {
  assertOnDesktopThread();
  // The type is checked first because g_variant_get below needs parameters that match its format
  // string.
  if (std::strcmp(signal, "SettingChanged") != 0 ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
    return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // "&s" borrows the strings from parameters, so they are not freed, while "v" hands over a
  // reference that must be released even when the key is another one.
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (std::strcmp(space, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0)
    static_cast<ColorSchemePortal*>(self)->take(value);
  g_variant_unref(value);
}

// A value that is not a number of the expected type is reported as nothing, just like a failed
// read.
void ColorSchemePortal::take(GVariant* value) {
  const std::optional<guint32> number = schemeNumber(value);
  changed_(number ? colorSchemeFromPortal(*number) : std::nullopt);
}

}  // namespace tessary::widgetkit::desktop
