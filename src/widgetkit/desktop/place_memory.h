// Where the user left each window, per monitor and relative to it: one line per place in a
// small text file of the state folder ("<monitor name> <family> <dx> <dy>", device pixels
// from the monitor's top left corner, oldest first), so that a widget dragged on the laptop's
// panel and one dragged on the office monitor each come back where they were, and a monitor
// that moved in the layout (docked, undocked, rearranged) takes its windows with it.
//
//   PlaceMemory places(stateDir / "desktop-places");
//   places.remember(screens, "systemMedium", {2020, 40, 329, 155});
//   auto at = places.placeOf(screens, "systemMedium", {329, 155});   // fitted inside
//
// A family's latest place on a monitor that is present wins; a place the screens do not show
// whole (the monitor shrank, its neighbour is gone) comes back fitted inside its monitor. Files of
// the earlier form (absolute places under
// "<connector>@<x>,<y>,<w>x<h>") are read as places relative to that monitor.
//
// Plain file access, used on the desktop thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace tessary::widgetkit::desktop {

// A monitor as the windows see it: its name (the connector, stable across layouts) and its
// area in root device pixels.
struct ScreenArea {
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct WindowBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The monitor holding most of the box; when it overlaps none, the one nearest its centre.
// None only for no screens.
const ScreenArea* screenOf(std::span<const ScreenArea> screens, const WindowBox& box);

// The box's top left corner moved as little as needed for the whole box to stand inside the
// screen; a box larger than the screen keeps its top left corner on it.
std::pair<int, int> fitInside(const ScreenArea& screen, const WindowBox& box);

class PlaceMemory {
 public:
  explicit PlaceMemory(std::filesystem::path file);

  // The family's latest kept place on one of these screens, fitted inside that screen unless
  // the screens show it whole; none
  // when it has no place kept on any of them.
  std::optional<std::pair<int, int>> placeOf(std::span<const ScreenArea> screens,
                                             const std::string& family,
                                             std::pair<int, int> size) const;
  // Keeps the box's place relative to the monitor holding it and writes the file
  // (atomically); an unwritable folder only loses it.
  void remember(std::span<const ScreenArea> screens, const std::string& family,
                const WindowBox& box);
  // Forgets every place and writes the file.
  void forgetAll();

 private:
  struct Kept {
    std::pair<int, int> offset;
    std::uint64_t order = 0;  // larger is later
  };
  void keep(const std::string& monitor, const std::string& family, std::pair<int, int> offset);
  void save() const;

  std::filesystem::path file_;
  std::map<std::pair<std::string, std::string>, Kept> places_;
  std::uint64_t next_ = 0;
};

}  // namespace tessary::widgetkit::desktop
