/*
 * Builds the popover menu of one desktop window and keeps its account section up to date. Menu
 * items, the Sign in button and the actions meet only by name: an item naming "widget.reload" runs
 * the "reload" action, whose handler calls the window's owner. Handlers get the address of the
 * WidgetWindow as plain data, so that object has to stay in place for as long as its GTK window
 * can emit signals. Pointer and keyboard both end in one popup function, which relies on w.menu
 * being null once the window is destroyed.
 */
#include "widgetkit/desktop/window_menu.h"

namespace tessary::widgetkit::desktop {
namespace {

void popUpMenu(WidgetWindow& w, double x, double y) REQUIRES(desktopThread) {
  if (!w.menu)
    return;
  // The popover's parent is the window and both callers pass window coordinates, so no translation
  // is needed. Fractions are cut off: a click at 100.7, 40.2 points the menu at the one-pixel
  // square at 100, 40.
  const GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(w.menu), &at);
  gtk_popover_popup(GTK_POPOVER(w.menu));
}

// Registers all six actions whatever the menu will show; MenuItems only decides which of them get
// an item.
void addActions(WidgetWindow& w) REQUIRES(desktopThread) {
  GSimpleActionGroup* actions = g_simple_action_group_new();
  // The callbacks are captureless lambdas turned into function pointers by the unary plus, as
  // G_CALLBACK needs; the window reaches them through the signal's data pointer instead.
  auto add = [&](const char* name, GCallback callback) {
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    g_signal_connect(action, "activate", callback, &w);
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
    // The group holds its own reference, so the one from g_simple_action_new is given up here.
    g_object_unref(action);
  };
  add("reload", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        assertOnDesktopThread();
        static_cast<WidgetWindow*>(data)->owner->reloadNow();
      }));
  add("page", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        assertOnDesktopThread();
        auto* w = static_cast<WidgetWindow*>(data);
        w->owner->openPage(*w);
      }));
  add("reset-places", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        assertOnDesktopThread();
        static_cast<WidgetWindow*>(data)->owner->resetPlaces();
      }));
  add("quit", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        assertOnDesktopThread();
        static_cast<WidgetWindow*>(data)->owner->quit();
      }));
  add("sign-in", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        assertOnDesktopThread();
        auto* w = static_cast<WidgetWindow*>(data);
        w->owner->signIn(*w);
      }));
  add("sign-out", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        assertOnDesktopThread();
        static_cast<WidgetWindow*>(data)->owner->signOut();
      }));
  // The prefix given here is the part before the dot in the names used by the menu and the button;
  // changing one without the other leaves the items disabled.
  gtk_widget_insert_action_group(w.window, "widget", G_ACTION_GROUP(actions));
  g_object_unref(actions);
}

void addMenuModel(WidgetWindow& w, MenuItems items) REQUIRES(desktopThread) {
  GMenu* model = g_menu_new();
  g_menu_append(model, "Reload now", "widget.reload");
  if (items.livePage)
    g_menu_append(model, "Open the live page", "widget.page");
  if (items.account) {
    w.accountItems = g_menu_new();
    g_menu_append_section(model, nullptr, G_MENU_MODEL(w.accountItems));
    g_object_unref(w.accountItems);  // the menu keeps it
  }
  // A section of its own, so GTK sets these two apart from the items above.
  GMenu* last = g_menu_new();
  g_menu_append(last, "Reset places", "widget.reset-places");
  g_menu_append(last, "Quit", "widget.quit");
  g_menu_append_section(model, nullptr, G_MENU_MODEL(last));
  g_object_unref(last);
  w.menu = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
  g_object_unref(model);
  // A popover attached with gtk_widget_set_parent is not removed by the window itself, hence the
  // destroy handler below, which must unparent it.
  gtk_widget_set_parent(w.menu, w.window);
  gtk_popover_set_has_arrow(GTK_POPOVER(w.menu), FALSE);
  g_signal_connect(w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     assertOnDesktopThread();
                     auto* w = static_cast<WidgetWindow*>(data);
                     if (w->menu)
                       gtk_widget_unparent(w->menu);
                     w->menu = nullptr;
                   }),
                   &w);
}

void addMenuKeys(WidgetWindow& w) REQUIRES(desktopThread) {
  // Right click: the menu where the pointer is.
  // Seen before the link under the pointer, whose own menu (copy the address) it replaces.
  GtkGesture* secondary = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(secondary), GTK_PHASE_CAPTURE);
  g_signal_connect(
      secondary, "pressed",
      G_CALLBACK(+[](GtkGestureClick* gesture, int, double x, double y, gpointer data) {
        assertOnDesktopThread();
        // Claiming the press denies it to the other gestures, so the link's own menu does not open
        // as well.
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        popUpMenu(*static_cast<WidgetWindow*>(data), x, y);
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
                             assertOnDesktopThread();
                             popUpMenu(*static_cast<WidgetWindow*>(data), 16, 16);
                             // TRUE marks the keys as handled and ends their propagation before
                             // they reach the focused link.
                             return TRUE;
                           },
                           &w, nullptr)));
  gtk_widget_add_controller(w.window, keys);
}

}  // namespace

// Call once per window: each call adds another set of controllers and replaces w.menu.
void addMenu(WidgetWindow& w, MenuItems items) {
  addActions(w);
  addMenuModel(w, items);
  addMenuKeys(w);
}

GtkWidget* makeSignInButton() {
  GtkWidget* button = gtk_button_new_with_label("Sign in\u2026");
  gtk_widget_add_css_class(button, "tessary-sign-in");
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(button, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(button, 14);
  gtk_widget_set_visible(button, FALSE);
  // The accessible name replaces the visible label for screen readers, which then hear what is
  // being signed in to.
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Sign in to Tessary", -1);
  // The action is looked up through the button's ancestors, so the button works once it stands
  // inside the window that addActions() gave the group.
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button), "widget.sign-in");
  return button;
}

void showAccount(WidgetWindow& w, bool signedIn) {
  // Emptying the section first lets this run any number of times without doubling items. The
  // popover watches the model, so the change shows without rebuilding the menu.
  g_menu_remove_all(w.accountItems);
  if (signedIn) {
    g_menu_append(w.accountItems, "Sign out", "widget.sign-out");
    g_menu_append(w.accountItems, "Sign in as another account\u2026", "widget.sign-in");
  } else {
    g_menu_append(w.accountItems, "Sign in\u2026", "widget.sign-in");
  }
  gtk_widget_set_visible(w.signIn, !signedIn);
}

}  // namespace tessary::widgetkit::desktop
