// A pointer for a headless wlroots compositor, which gives its clients none: one virtual
// pointer device, driven by lines on standard input, each answered with "ok" once the
// compositor has taken it.
//
//   virtual-pointer WIDTH HEIGHT        (the layout's size in logical pixels)
//   move X Y | click X Y | right X Y    (logical pixels; click: the left button, right: the right)
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "tessary-virtual-pointer-client.h"

namespace {

// Both are filled in by global() during the first roundtrip in main() and stay null if the
// compositor does not offer them.
wl_seat* seat = nullptr;
zwlr_virtual_pointer_manager_v1* manager = nullptr;

// Called for each object the compositor announces. The first seat is kept, and version 1 has all
// the requests made here.
void global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

// Removals are ignored, but libwayland needs a function for every event it delivers.
void globalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistry{global, globalRemove};

// Event times in milliseconds. The clock never runs backwards, and the cut to 32 bits wraps about
// every 49.7 days.
std::uint32_t now() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// A roundtrip shows only that the compositor has handled an event, so this gives client windows
// time to react to it.
void settle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: virtual-pointer WIDTH HEIGHT\n");
    return 2;
  }
  const auto width = static_cast<std::uint32_t>(std::stoul(argv[1]));
  const auto height = static_cast<std::uint32_t>(std::stoul(argv[2]));
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "virtual-pointer: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (!manager) {
    std::fprintf(stderr, "virtual-pointer: the compositor has no virtual-pointer manager\n");
    // A status of its own, so that a caller can tell a compositor lacking this protocol from a
    // usage error or a failed connection.
    return 77;
  }
  zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string verb;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    if (!(words >> verb >> x >> y)) {
      std::cout << "bad line" << std::endl;
      continue;
    }
    // The position is sent as a fraction of the layout: with width 1920, x 960 is the middle. The
    // frame ends the group of events, and the roundtrip waits until the compositor has handled it.
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    if (verb == "click" || verb == "right") {
      // The pointer rests at the spot before the press, and the button stays down for a while
      // before the release.
      settle();
      const std::uint32_t button = verb == "click" ? BTN_LEFT : BTN_RIGHT;
      zwlr_virtual_pointer_v1_button(pointer, now(), button, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
      wl_display_roundtrip(display);
      settle();
      zwlr_virtual_pointer_v1_button(pointer, now(), button, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
      wl_display_roundtrip(display);
    }
    std::cout << "ok" << std::endl;
  }
  // The last roundtrip makes sure the destroy request is sent before the connection closes.
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
