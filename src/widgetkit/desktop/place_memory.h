// Where the user left each window, per monitor: one line per place in a small text file of the
// state folder ("<monitor> <family> <x> <y>", device pixels), so that a widget dragged on the
// laptop's panel and one dragged on the office monitor each come back where they were.
//
//   PlaceMemory places(stateDir / "desktop-places");
//   places.remember("eDP-1 1920x1080", "systemMedium", {100, 40});
//
// Plain file access, used on the desktop thread only.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace tessary::widgetkit::desktop {

class PlaceMemory {
 public:
  explicit PlaceMemory(std::filesystem::path file);

  std::optional<std::pair<int, int>> placeOf(const std::string& monitor,
                                             const std::string& family) const;
  // Keeps the place and writes the file (atomically); an unwritable folder only loses it.
  void remember(const std::string& monitor, const std::string& family, std::pair<int, int> place);

 private:
  std::filesystem::path file_;
  std::map<std::pair<std::string, std::string>, std::pair<int, int>> places_;
};

}  // namespace tessary::widgetkit::desktop
