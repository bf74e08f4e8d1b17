// The desktop widgets as layer surfaces on Wayland compositors that have the layer shell
// (sway, wayfire, Hyprland, river, labwc, KWin): shown by the helper tessary-layer-surfaces
// (GTK 3 with gtk-layer-shell, in a process of its own, since GTK 4 here has no layer shell
// and a process holds one toolkit), drawn here by the same views and renderer as the windows.
//
//   auto surfaces = openLayerSurfaces(request, helper);   // main thread, before the host
//   surfaces.value()->show(frame);                        // host thread
//
// The helper is started with one end of a socket pair and this process's environment (the
// secrets were taken out of it at start); it ends when its end of the socket closes. Each
// frame is drawn at the scale the helper reports per surface and in the Settings portal's
// colour scheme; what the person does there (a click on a tweet, the menu) comes back and is
// carried out here: links open in the default browser from this process.
//
// Threads: one thread of its own holds the desktop thread's role (desktop_loop.h: the portal
// and the sign-in dialog need it) and iterates GLib's default main context: the socket, the
// portal, the frames, and GTK 4 once a sign-in starts it. show() hands the frame over under a
// lock. The GTK 4 windows' loop never stands beside it.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "widgetkit/desktop_surface.h"

namespace tessary::widgetkit::desktop {

struct LayerOpenFailure {
  // The compositor has no layer shell, or the helper could not say: ordinary windows stand in.
  std::string message;
};

// The helper beside the program (a build folder) or in the install's libexec/tessary.
std::optional<std::filesystem::path> layerHelperPath();

// Whether GTK would open a Wayland display here: WAYLAND_DISPLAY is set and GDK_BACKEND does
// not ask for another backend first.
bool waylandSession();

std::expected<std::unique_ptr<Surface>, LayerOpenFailure> openLayerSurfaces(
    DesktopRequest request, const std::filesystem::path& helper);

}  // namespace tessary::widgetkit::desktop
