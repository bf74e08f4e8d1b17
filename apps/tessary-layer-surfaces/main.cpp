// tessary-layer-surfaces: shows the desktop widgets the widget draws as layer surfaces (the
// bottom layer, anchored to a corner, exclusive zone 0, keyboard on demand) and says back
// what the person does with them. Started by tessary-widget with its socket as descriptor 3;
// it ends when that socket closes. It holds no account data: pictures, tap-target rectangles
// and their spoken texts come in, action numbers go out.
#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <wayland-client.h>

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "widgetkit/layer/layer_messages.h"

namespace {

using namespace tessary::widgetkit::layer;

// The descriptor number is a fixed agreement with the process that starts this one; main checks
// that it is open before anything is sent or read.
constexpr int kSocket = 3;
constexpr double kBadgeCentre = 18;  // the stale mark drawn in the picture, from the top right
constexpr int kBadgeBox = 22;

// The pictures are the link; keyboard focus still shows as an outline.
constexpr const char* kStyle =
    "window.tessary-layer { background: transparent; }"
    "button.tessary-link, button.tessary-link:hover, button.tessary-link:active {"
    "  background: none; border: none; box-shadow: none; padding: 0; margin: 0;"
    "  min-width: 0; min-height: 0; outline: none; }"
    "button.tessary-link:focus { outline: 3px solid #0a84ff; outline-offset: -3px;"
    "  border-radius: 14px; }"
    "button.tessary-sign-in { border-radius: 999px; padding: 4px 16px; font-weight: bold;"
    "  background: #1d9bf0; color: white; border: none; box-shadow: none; }";

// Shared way out for what the person does and for scale reports. Arguments left out go as 0, which
// is how actions without a surface or target travel. A failed send means there is nobody left to
// tell, so it ends the main loop and with it the process.
void say(Action action, std::uint32_t family = 0, std::uint32_t target = 0,
         std::uint32_t value = 0) {
  if (!sendMessage(kSocket, encode(HelperAction{action, family, target, value})))
    gtk_main_quit();
}

// Gives the size word for window titles; a name other than the two tested here, an unknown one
// included, reads as "medium".
std::string familyTitle(const std::string& name) {
  if (name == "systemLarge")
    return "large";
  if (name == "systemSmall")
    return "small";
  return "medium";
}

// Declared ahead because Helper holds pointers to surfaces, while the functions after both types
// need Helper complete.
struct Surface;

// The one state behind the GTK callbacks. Surfaces sit behind unique_ptr because signal handlers
// keep their raw addresses, which must not move when the vector grows. The reader serves readSetup
// first and onSocket later, so bytes received right behind the setup are kept for the first frame.
struct Helper {
  LayerSetup setup;
  std::vector<std::unique_ptr<Surface>> surfaces;
  MessageReader reader;
  LayerFrame frame;               // the last, pictures kept per surface
  GdkMonitor* monitor = nullptr;  // desktop_output's; none: the compositor's choice
};

// Points at main's local Helper. It is set before the first surface is made, and that object lives
// until main returns, after gtk_main has ended.
Helper* helper = nullptr;

struct Surface {
  // The position in setup.families, which is also the position in a frame's pictures and the
  // family number sent back with a tap.
  std::uint32_t index = 0;
  SetupFamily family;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* links = nullptr;
  GtkWidget* mark = nullptr;
  GtkWidget* signIn = nullptr;
  GtkWidget* menu = nullptr;
  // Owns the pixels that draw lends to cairo; replaced only by a picture that has pixels.
  FramePicture picture;
  // 0 can't equal a real scale, since reportScale never goes below 1, so the first report is sent
  // whatever the scale is.
  int reportedScale = 0;
};

// Called both when the window is mapped and when its scale factor changes. Comparing with the last
// value sent keeps the two signals from reporting the same scale twice.
void reportScale(Surface& s) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(s.window));
  if (scale == s.reportedScale)
    return;
  s.reportedScale = scale;
  say(Action::scale, s.index, 0, static_cast<std::uint32_t>(scale));
}

// Paints the last picture. Until one has arrived there is nothing to paint and the area stays
// transparent.
gboolean draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* s = static_cast<Surface*>(data);
  const FramePicture& p = s->picture;
  if (p.pixels.empty())
    return FALSE;
  // The image borrows the picture's memory without copying it. The cast only satisfies cairo's
  // signature: the image is used as a source and is not written to. The stride is four bytes a
  // pixel, so a row 720 pixels wide takes 2880 bytes. With a device scale of 2 that row covers 360
  // points.
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(p.pixels.data())),
      CAIRO_FORMAT_ARGB32, p.width, p.height, p.width * 4);
  // The widget's pixels one to one with the surface's device pixels.
  cairo_surface_set_device_scale(image, p.scale, p.scale);
  // SOURCE replaces what is underneath, alpha included, so transparent parts of the picture stay
  // transparent instead of being blended over the earlier content.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  // Gives up only this function's reference; cr may hold its own for as long as the image is its
  // source, and s->picture still owns the pixels then.
  cairo_surface_destroy(image);
  return FALSE;
}

void popUpMenu(Surface& s, const GdkEvent* event) {
  // A mouse press brings its event, which places the menu at the pointer. The keyboard's request
  // has no position, so the menu opens with its top left corner at the window's centre.
  if (event)
    gtk_menu_popup_at_pointer(GTK_MENU(s.menu), event);
  else
    gtk_menu_popup_at_widget(GTK_MENU(s.menu), s.window, GDK_GRAVITY_CENTER, GDK_GRAVITY_NORTH_WEST,
                             nullptr);
}

// Reload now, Open the live page, the account's items, Quit: rebuilt when the account changes.
void buildMenu(Surface& s) {
  // Null on the first call, from makeSurface; later calls drop the earlier menu before making its
  // successor.
  if (s.menu)
    gtk_widget_destroy(s.menu);
  s.menu = gtk_menu_new();
  gtk_menu_attach_to_widget(GTK_MENU(s.menu), s.window, nullptr);
  // A captureless lambda is needed to get a plain C function pointer (the leading + converts it),
  // so the action travels as data on the menu item and is read back when it is activated.
  auto item = [&](const char* label, Action action) {
    GtkWidget* entry = gtk_menu_item_new_with_label(label);
    g_object_set_data(G_OBJECT(entry), "action", GUINT_TO_POINTER(static_cast<guint>(action)));
    g_signal_connect(
        entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer) {
          say(static_cast<Action>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(entry), "action"))));
        }),
        nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(s.menu), entry);
  };
  item("Reload now", Action::reload);
  if (helper->setup.hasPage)
    item("Open the live page", Action::openPage);
  if (helper->setup.hasAccount) {
    gtk_menu_shell_append(GTK_MENU_SHELL(s.menu), gtk_separator_menu_item_new());
    // Reads the stored frame, not an argument, so apply has to store the new frame before it
    // rebuilds the menus.
    if (helper->frame.signedIn) {
      item("Sign out", Action::signOut);
      item("Sign in as another account\u2026", Action::signIn);
    } else {
      item("Sign in\u2026", Action::signIn);
    }
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(s.menu), gtk_separator_menu_item_new());
  item("Quit", Action::quit);
  gtk_widget_show_all(s.menu);
}

// Turns the plain window into a layer surface and pins it. It has to run before the window is
// shown, because a Wayland surface keeps the role it was given. The offset is measured from the
// anchored side, so at a right corner the later families stand further to the left.
void placeSurface(Surface& s, double offset) {
  GtkWindow* window = GTK_WINDOW(s.window);
  gtk_layer_init_for_window(window);
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_BOTTOM);
  // Not "desktop": KWin puts a surface of that namespace on its wallpaper's layer, where the
  // first click on the wallpaper sinks it.
  gtk_layer_set_namespace(window, "tessary-widget");
  // Zero reserves no screen space for the widget and lets the compositor move it clear of panels
  // that do reserve some.
  gtk_layer_set_exclusive_zone(window, 0);
  // The keyboard when clicked into: version 4 of the protocol (sway); before it (KWin 5.27)
  // there is no such mode, and the bottom layer takes no keyboard (the pointer still opens).
  if (gtk_layer_get_protocol_version() >= 4)
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  const Corner corner = helper->setup.corner;
  const bool right = corner == Corner::topRight || corner == Corner::bottomRight;
  const bool bottom = corner == Corner::bottomLeft || corner == Corner::bottomRight;
  const GtkLayerShellEdge side = right ? GTK_LAYER_SHELL_EDGE_RIGHT : GTK_LAYER_SHELL_EDGE_LEFT;
  const GtkLayerShellEdge edge = bottom ? GTK_LAYER_SHELL_EDGE_BOTTOM : GTK_LAYER_SHELL_EDGE_TOP;
  // Two adjacent edges pin the surface to their corner without stretching it. A margin counts only
  // on an anchored edge, so the same two edges get the margins.
  gtk_layer_set_anchor(window, side, TRUE);
  gtk_layer_set_anchor(window, edge, TRUE);
  gtk_layer_set_margin(window, side, static_cast<int>(std::lround(offset)));
  gtk_layer_set_margin(window, edge, static_cast<int>(std::lround(helper->setup.marginY)));
  if (helper->monitor)
    gtk_layer_set_monitor(window, helper->monitor);
}

// Builds the window and its layers but does not show it. The handlers receive the address of s, so
// the Surface must stay where it is and outlive its window; main destroys the windows while the
// surfaces still exist.
void makeSurface(Surface& s, double offset) {
  const int width = static_cast<int>(std::lround(s.family.width));
  const int height = static_cast<int>(std::lround(s.family.height));
  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(s.window);
  gtk_style_context_add_class(gtk_widget_get_style_context(s.window), "tessary-layer");
  GdkScreen* screen = gtk_widget_get_screen(s.window);
  // A visual with alpha is what lets the desktop show through. It must be chosen before the window
  // is realized, and without one the default visual stays.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(s.window, rgba);
  gtk_widget_set_app_paintable(s.window, TRUE);
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_title(window, ("Tessary (" + familyTitle(s.family.name) + ')').c_str());
  placeSurface(s, offset);

  // Overlay children stack in the order they are added: the picture at the bottom, then the links,
  // the stale mark and the sign-in button. The mark therefore gets the pointer even where a link
  // lies under it.
  GtkWidget* overlay = gtk_overlay_new();
  s.area = gtk_drawing_area_new();
  gtk_widget_set_size_request(s.area, width, height);
  g_signal_connect(s.area, "draw", G_CALLBACK(draw), &s);
  gtk_container_add(GTK_CONTAINER(overlay), s.area);
  s.links = gtk_fixed_new();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), s.links);
  // Over the mark drawn in the picture: the pointer there shows why, a screen reader finds it.
  s.mark = gtk_event_box_new();
  // Without a visible window the box paints nothing over the picture and still receives pointer
  // events for its tooltip.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(s.mark), FALSE);
  gtk_widget_set_size_request(s.mark, kBadgeBox, kBadgeBox);
  gtk_widget_set_halign(s.mark, GTK_ALIGN_END);
  gtk_widget_set_valign(s.mark, GTK_ALIGN_START);
  // Centres the box on the drawn mark: 18 - 22 / 2 = 7 points from the top and from the right.
  const int badgeMargin = static_cast<int>(std::lround(kBadgeCentre - kBadgeBox / 2.0));
  gtk_widget_set_margin_top(s.mark, badgeMargin);
  gtk_widget_set_margin_end(s.mark, badgeMargin);
  atk_object_set_role(gtk_widget_get_accessible(s.mark), ATK_ROLE_IMAGE);
  atk_object_set_name(gtk_widget_get_accessible(s.mark), "Not updated");
  // Keeps main's gtk_widget_show_all from showing the mark before a frame has said that the
  // picture is stale; from then on apply decides.
  gtk_widget_set_no_show_all(s.mark, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), s.mark);
  // Without an account s.signIn stays null, which apply tests before using it.
  if (helper->setup.hasAccount) {
    s.signIn = gtk_button_new_with_label("Sign in\u2026");
    gtk_style_context_add_class(gtk_widget_get_style_context(s.signIn), "tessary-sign-in");
    gtk_widget_set_halign(s.signIn, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(s.signIn, GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(s.signIn, 14);
    atk_object_set_name(gtk_widget_get_accessible(s.signIn), "Sign in to Tessary");
    g_signal_connect(s.signIn, "clicked",
                     G_CALLBACK(+[](GtkButton*, gpointer) { say(Action::signIn); }), nullptr);
    gtk_widget_set_no_show_all(s.signIn, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), s.signIn);
  }
  gtk_container_add(GTK_CONTAINER(window), overlay);

  gtk_widget_add_events(s.window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(s.window, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
                     // A double click also sends GDK_2BUTTON_PRESS; taking only the plain press
                     // keeps it from being handled as a further one.
                     if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY)
                       return FALSE;
                     popUpMenu(*static_cast<Surface*>(data), reinterpret_cast<GdkEvent*>(event));
                     return TRUE;
                   }),
                   &s);
  g_signal_connect(s.window, "popup-menu", G_CALLBACK(+[](GtkWidget*, gpointer data) -> gboolean {
                     popUpMenu(*static_cast<Surface*>(data), nullptr);
                     return TRUE;
                   }),
                   &s);
  g_signal_connect(s.window, "notify::scale-factor",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     reportScale(*static_cast<Surface*>(data));
                   }),
                   &s);
  // A scale that never changes gives no notify signal, so mapping the window is what sends its
  // first report.
  g_signal_connect(s.window, "map-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     reportScale(*static_cast<Surface*>(data));
                     return FALSE;
                   }),
                   &s);
  g_signal_connect(s.window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     // TRUE stops GTK from destroying the window. The widget is told to quit, and
                     // this process ends when the socket closes.
                     say(Action::quit);
                     return TRUE;
                   }),
                   nullptr);
  buildMenu(s);
}

// A focusable button per tap target over the picture, named by what it shows.
void buildLinks(Surface& s) {
  // The list is a copy owned by the caller, so destroying the buttons while walking it is fine;
  // g_list_free then frees the list itself, not the widgets.
  GList* children = gtk_container_get_children(GTK_CONTAINER(s.links));
  for (GList* child = children; child; child = child->next)
    gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
  for (std::size_t i = 0; i < s.picture.targets.size(); ++i) {
    const TapTarget& target = s.picture.targets[i];
    GtkWidget* link = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(link), GTK_RELIEF_NONE);
    gtk_style_context_add_class(gtk_widget_get_style_context(link), "tessary-link");
    gtk_widget_set_size_request(link, static_cast<int>(std::lround(target.width)),
                                static_cast<int>(std::lround(target.height)));
    AtkObject* accessible = gtk_widget_get_accessible(link);
    atk_object_set_role(accessible, ATK_ROLE_LINK);
    atk_object_set_name(accessible, target.spoken.c_str());
    // The index into this picture's targets is what goes back with a tap. The buttons are rebuilt
    // with each new picture, so the index belongs to the picture on show.
    g_object_set_data(G_OBJECT(link), "target", GUINT_TO_POINTER(static_cast<guint>(i)));
    g_signal_connect(link, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                       say(Action::open, static_cast<Surface*>(data)->index,
                           GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), "target")));
                     }),
                     &s);
    // Enter opens at once: GTK 3's button waits for the key's release under a keyboard grab,
    // which a layer surface's on-demand keyboard may lose first.
    g_signal_connect(link, "key-press-event",
                     G_CALLBACK(+[](GtkWidget* button, GdkEventKey* event, gpointer) -> gboolean {
                       const guint key = event->keyval;
                       if (key != GDK_KEY_Return && key != GDK_KEY_KP_Enter &&
                           key != GDK_KEY_ISO_Enter && key != GDK_KEY_space)
                         return FALSE;
                       gtk_button_clicked(GTK_BUTTON(button));
                       // TRUE ends the handling here; GTK's own key handling of the button would
                       // otherwise activate it as well.
                       return TRUE;
                     }),
                     nullptr);
    // Positions and sizes are rounded to whole units because GTK takes integers: 12.6 becomes 13.
    gtk_fixed_put(GTK_FIXED(s.links), link, static_cast<int>(std::lround(target.x)),
                  static_cast<int>(std::lround(target.y)));
    // Frames are applied after main's gtk_widget_show_all has run, so a new button has to be shown
    // on its own.
    gtk_widget_show(link);
  }
}

// Brings the surfaces up to date with one frame, then keeps the frame without its pictures as the
// state the next one is compared with.
void apply(LayerFrame frame) {
  // Has to be worked out before helper->frame is overwritten below.
  const bool accountChanged = frame.signedIn != helper->frame.signedIn;
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-application-prefer-dark-theme", frame.dark ? TRUE : FALSE, nullptr);
  const std::string tip = frame.stale ? "Not updated: " + frame.reason : std::string();
  for (std::size_t i = 0; i < helper->surfaces.size(); ++i) {
    Surface& s = *helper->surfaces[i];
    // A missing or empty picture leaves the earlier picture and its links in place, so a frame can
    // change just the title, the stale mark or the sign-in state.
    if (i < frame.pictures.size() && !frame.pictures[i].pixels.empty()) {
      s.picture = std::move(frame.pictures[i]);
      buildLinks(s);
    }
    const std::string title = (frame.title.empty() ? std::string("Tessary") : frame.title) + " (" +
                              familyTitle(s.family.name) + ')';
    gtk_window_set_title(GTK_WINDOW(s.window), title.c_str());
    AtkObject* accessible = gtk_widget_get_accessible(s.window);
    atk_object_set_name(accessible, title.c_str());
    atk_object_set_description(accessible, tip.c_str());
    // Runs after buildLinks, so new buttons and kept ones both get the current reason. A null
    // tooltip removes an old one once the frame is no longer stale.
    GList* children = gtk_container_get_children(GTK_CONTAINER(s.links));
    for (GList* child = children; child; child = child->next) {
      gtk_widget_set_tooltip_text(GTK_WIDGET(child->data), frame.stale ? tip.c_str() : nullptr);
      atk_object_set_description(gtk_widget_get_accessible(GTK_WIDGET(child->data)), tip.c_str());
    }
    g_list_free(children);
    gtk_widget_set_tooltip_text(s.mark, frame.stale ? tip.c_str() : nullptr);
    atk_object_set_description(gtk_widget_get_accessible(s.mark),
                               frame.stale ? frame.reason.c_str() : "");
    gtk_widget_set_visible(s.mark, frame.stale);
    if (s.signIn)
      gtk_widget_set_visible(s.signIn, frame.placeholder && !frame.signedIn);
    gtk_widget_queue_draw(s.area);
  }
  // The pictures in use were moved into their surfaces; clearing the rest keeps unused pixels out
  // of the stored frame.
  frame.pictures.clear();
  helper->frame = std::move(frame);
  // Comes after the frame is stored, since buildMenu reads signedIn from there. A rebuild destroys
  // the menu, so frames that leave the account as it was don't close one that is open.
  if (accountChanged) {
    for (auto& s : helper->surfaces)
      buildMenu(*s);
  }
}

// Reads once per wake-up and then handles every message that is complete. If more bytes wait in
// the socket, the main loop calls again.
gboolean onSocket(gint, GIOCondition, gpointer) {
  std::byte buffer[65536];
  const ssize_t n = ::recv(kSocket, buffer, sizeof buffer, MSG_DONTWAIT);
  // Nothing was read but the connection is intact, so the watch stays.
  if (n < 0 && (errno == EINTR || errno == EAGAIN))
    return G_SOURCE_CONTINUE;
  if (n <= 0) {
    gtk_main_quit();  // the widget ended or closed its surfaces
    return G_SOURCE_REMOVE;
  }
  helper->reader.feed(std::span(buffer, static_cast<std::size_t>(n)));
  // One read may hold several messages or only part of one. The loop ends when next() gives an
  // empty optional, and the unfinished rest waits in the reader for the next feed.
  for (;;) {
    auto next = helper->reader.next();
    // An error of the reader concerns the message stream itself, so the process ends. A frame
    // whose body does not decode, below, costs only that frame, and the surfaces keep what they
    // show.
    if (!next) {
      std::fprintf(stderr, "tessary-layer-surfaces: %s\n", next.error().c_str());
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
    if (!*next)
      break;
    if ((*next)->kind != MessageKind::frame)
      continue;
    auto frame = decodeFrame((*next)->body);
    if (!frame) {
      std::fprintf(stderr, "tessary-layer-surfaces: a frame: %s\n", frame.error().c_str());
      continue;
    }
    apply(std::move(*frame));
  }
  return G_SOURCE_CONTINUE;
}

// The setup comes first and whole, before the surfaces exist.
std::expected<LayerSetup, std::string> readSetup(MessageReader& reader) {
  // Runs before the main loop, so the receive below may block. An error from next() ends the wait,
  // an empty optional asks for more bytes, and the first whole message must be the setup.
  for (;;) {
    auto next = reader.next();
    if (!next)
      return std::unexpected(next.error());
    if (*next) {
      if ((*next)->kind != MessageKind::setup)
        return std::unexpected("the widget sent something before its setup");
      return decodeSetup((*next)->body);
    }
    std::byte buffer[4096];
    const ssize_t n = ::recv(kSocket, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return std::unexpected("the widget closed the socket");
    reader.feed(std::span(buffer, static_cast<std::size_t>(n)));
  }
}

// What the compositor offers, asked on a connection of its own before GTK starts: on one
// without the layer shell GTK 3 and gtk-layer-shell would only complain before the widget
// falls back to its windows; and GTK 3 does not know the outputs' names, which
// desktop_output gives. GTK 3 makes a monitor per output in the order the registry announces
// them, which a connection of the same moment sees alike: the names are kept in that order.
struct NamedOutput {
  wl_output* output = nullptr;  // none below version 4, which brought the name
  std::string name;
};

// The outputs sit behind unique_ptr because their listeners hold the addresses while the vector
// grows. After askCompositor returns, only the names and their order are of use: the wl_output
// pointers have been released.
struct CompositorOffer {
  bool layerShell = false;
  std::vector<std::unique_ptr<NamedOutput>> outputs;
};

// libwayland aborts when an event arrives for a null handler, so the unused events get empty ones.
// The entries follow the protocol's order, and only the name is kept.
const wl_output_listener kOutputListener{
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
       const char*, const char*, std::int32_t) {},
    [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](void*, wl_output*) {},
    [](void*, wl_output*, std::int32_t) {},
    [](void* data, wl_output*, const char* name) { static_cast<NamedOutput*>(data)->name = name; },
    [](void*, wl_output*, const char*) {}};

std::expected<CompositorOffer, std::string> askCompositor() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display)
    return std::unexpected("no Wayland display to connect to");
  CompositorOffer offer;
  // Local to this function, which is enough because the registry that uses it is destroyed before
  // the function returns.
  const wl_registry_listener listener{
      [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
         std::uint32_t version) {
        auto* offer = static_cast<CompositorOffer*>(data);
        const std::string_view named(interface);
        if (named == "zwlr_layer_shell_v1")
          offer->layerShell = true;
        if (named != "wl_output")
          return;
        // Outputs below version 4 are added too, with an empty name, so that positions and the
        // count still match GTK's monitors.
        auto output = std::make_unique<NamedOutput>();
        if (version >= 4) {
          output->output =
              static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 4));
          wl_output_add_listener(output->output, &kOutputListener, output.get());
        }
        offer->outputs.push_back(std::move(output));
      },
      [](void*, wl_registry*, std::uint32_t) {}};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &offer);
  // The first round trip brings the globals, and the outputs are bound while it runs; the second
  // brings the names of those outputs. If the first fails, the second is not tried.
  const int answered = wl_display_roundtrip(display) < 0 ? -1 : wl_display_roundtrip(display);
  for (auto& output : offer.outputs) {
    // Only bound outputs have an object to release. The release request came with version 3, so
    // one bound at version 4 has it.
    if (output->output)
      wl_output_release(output->output);
  }
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  // Tested after the clean-up, so the connection is closed on failure as well.
  if (answered < 0)
    return std::unexpected("the Wayland display did not answer");
  return offer;
}

// GTK's monitor for the output desktop_output names; none when no output has that name or
// GTK sees another number of outputs (one came or went in between).
GdkMonitor* monitorNamed(const CompositorOffer& offer, const std::string& wanted) {
  GdkDisplay* display = gdk_display_get_default();
  if (gdk_display_get_n_monitors(display) != static_cast<int>(offer.outputs.size()))
    return nullptr;
  for (std::size_t i = 0; i < offer.outputs.size(); ++i) {
    // The position carries over: with outputs "eDP-1" and "DP-2", asking for "DP-2" gives GTK's
    // monitor 1.
    if (offer.outputs[i]->name == wanted)
      return gdk_display_get_monitor(display, static_cast<int>(i));
  }
  return nullptr;
}

// Tells the widget why there will be no surfaces. The exit status is 0 because the answer is in
// the message; a failed send is ignored, as the process ends either way.
int refuse(const std::string& why) {
  sendMessage(kSocket, encode(HelperHello{false, why, 1}));
  return 0;
}

}  // namespace

int main(int argc, char**) {
  // F_GETFD fails when descriptor 3 is not open, which is how a start by hand is noticed.
  if (argc > 1 || ::fcntl(kSocket, F_GETFD) < 0) {
    std::fprintf(stderr,
                 "tessary-layer-surfaces: started by tessary-widget --desktop, not by hand\n");
    return 2;
  }
  auto offer = askCompositor();
  if (!offer)
    return refuse(offer.error());
  if (!offer->layerShell)
    return refuse("the Wayland compositor has no layer shell (zwlr_layer_shell_v1)");
  g_set_prgname("tessary-widget");
  // Must come before gtk_init_check; otherwise GTK could choose X11 where both are on offer, and
  // layer surfaces exist only on Wayland.
  gdk_set_allowed_backends("wayland");
  if (!gtk_init_check(nullptr, nullptr))
    return refuse("GTK could not open the Wayland display");
  if (!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()))
    return refuse("the display is not a Wayland one");
  // Asks again on GTK's own connection, the one the surfaces will use.
  if (!gtk_layer_is_supported())
    return refuse("the Wayland compositor has no layer shell (zwlr_layer_shell_v1)");
  Helper state;
  helper = &state;
  auto setup = readSetup(state.reader);
  if (!setup) {
    std::fprintf(stderr, "tessary-layer-surfaces: %s\n", setup.error().c_str());
    return 1;
  }
  state.setup = std::move(*setup);
  if (!state.setup.output.empty()) {
    state.monitor = monitorNamed(*offer, state.setup.output);
    if (!state.monitor)
      std::fprintf(stderr,
                   "tessary-layer-surfaces: desktop_output: no output is named \"%s\"; the "
                   "compositor chooses\n",
                   state.setup.output.c_str());
  }

  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference to the provider, so this one can go.
  g_object_unref(style);

  // Grows by a width and a gap per family: with a margin of 24, a width of 360 and a gap of 16,
  // the second surface starts at 24 + 360 + 16 = 400.
  double offset = state.setup.marginX;
  for (std::size_t i = 0; i < state.setup.families.size(); ++i) {
    auto surface = std::make_unique<Surface>();
    surface->index = static_cast<std::uint32_t>(i);
    surface->family = state.setup.families[i];
    makeSurface(*surface, offset);
    offset += surface->family.width + state.setup.gap;
    // Moving the pointer leaves the Surface where it is, so the addresses given to the signal
    // handlers stay valid.
    state.surfaces.push_back(std::move(surface));
  }
  // Takes the largest scale among the monitors, so 1 and 2 give 2; the surfaces report their own
  // scale once they are mapped.
  int scale = 1;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    scale = std::max(scale, gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, i)));
  for (auto& surface : state.surfaces)
    gtk_widget_show_all(surface->window);
  if (!sendMessage(kSocket, encode(HelperHello{true, "", scale})))
    return 0;
  // Hang-up and error are watched too, so a closed socket wakes onSocket, whose receive then ends
  // the loop.
  g_unix_fd_add(kSocket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onSocket,
                nullptr);
  gtk_main();
  // The windows go while the Surface objects still exist, because handlers that run during the
  // destruction hold pointers to them.
  for (auto& surface : state.surfaces)
    gtk_widget_destroy(surface->window);
  return 0;
}
