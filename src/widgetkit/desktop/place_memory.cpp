/*
 * Turns window boxes in root pixels into offsets from a monitor's corner, and back again once the
 * layout may have changed. The constructor fills a map from the file, and remember() picks a
 * monitor with screenOf(), replaces the entry for that monitor and family, and rewrites the whole
 * file. placeOf() goes the other way: it takes the entry with the highest order among the monitors
 * present, adds that monitor's current origin and falls back on fitInside(). The order counter is
 * shared by loading and remembering, so entries read from the file rank below those made
 * afterwards.
 */
#include "widgetkit/desktop/place_memory.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

#include "base/files.h"

namespace tessary::widgetkit::desktop {
namespace {

// The whole text must be one decimal int: "-12" passes, while empty text, "12px" and a value
// beyond int give none.
std::optional<int> number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// "<connector>@<x>,<y>,<w>x<h>", the earlier form's key: the name and the monitor's origin.
std::optional<std::pair<std::string, std::pair<int, int>>> earlierKey(const std::string& key) {
  // "DP-1@1920,0,2560x1440" gives "DP-1" and {1920, 0}. The search runs from the end, so a name
  // may itself hold an '@'.
  const auto at = key.rfind('@');
  if (at == std::string::npos || at == 0)
    return std::nullopt;
  const std::string rest = key.substr(at + 1);
  const auto comma = rest.find(',');
  // A separator that isn't found passes npos on to the next search, so the one test of cross
  // covers all three.
  const auto second = comma == std::string::npos ? comma : rest.find(',', comma + 1);
  const auto cross = second == std::string::npos ? second : rest.find('x', second + 1);
  if (cross == std::string::npos)
    return std::nullopt;
  auto x = number(std::string_view(rest).substr(0, comma));
  auto y = number(std::string_view(rest).substr(comma + 1, second - comma - 1));
  auto w = number(std::string_view(rest).substr(second + 1, cross - second - 1));
  auto h = number(std::string_view(rest).substr(cross + 1));
  if (!x || !y || !w || !h)
    return std::nullopt;
  return std::pair{key.substr(0, at), std::pair{*x, *y}};
}

// The shared area in square pixels, 0 when the two only touch. The sums are 64-bit because an
// origin plus a length can exceed int.
std::int64_t overlap(const ScreenArea& screen, const WindowBox& box) {
  const std::int64_t left = std::max<std::int64_t>(screen.x, box.x);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{screen.x} + screen.width,
                                                    std::int64_t{box.x} + box.width);
  const std::int64_t top = std::max<std::int64_t>(screen.y, box.y);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{screen.y} + screen.height,
                                                     std::int64_t{box.y} + box.height);
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

// Measured from the box's centre to the closest point of the screen, so it is 0 when the centre
// lies on it. The square orders distances just as well as the root would.
std::int64_t distanceSquared(const ScreenArea& screen, const WindowBox& box) {
  const std::int64_t cx = std::int64_t{box.x} + box.width / 2;
  const std::int64_t cy = std::int64_t{box.y} + box.height / 2;
  const std::int64_t dx =
      std::clamp<std::int64_t>(cx, screen.x, std::int64_t{screen.x} + screen.width) - cx;
  const std::int64_t dy =
      std::clamp<std::int64_t>(cy, screen.y, std::int64_t{screen.y} + screen.height) - cy;
  return dx * dx + dy * dy;
}

// Whether the screens show the whole box (one standing across two monitors included).
// Mirrored monitors count once.
bool shownWhole(std::span<const ScreenArea> screens, const WindowBox& box) {
  std::int64_t shown = 0;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const ScreenArea& screen = screens[i];
    const bool mirror = std::any_of(screens.begin(), screens.begin() + i, [&](const auto& earlier) {
      return earlier.x == screen.x && earlier.y == screen.y && earlier.width == screen.width &&
             earlier.height == screen.height;
    });
    if (!mirror)
      shown += overlap(screen, box);
  }
  // A 329x155 box at x 1800 across two monitors meeting at 1920 gets 120 * 155 + 209 * 155 =
  // 50995, its full area, and so counts as whole.
  return shown >= std::int64_t{box.width} * box.height;
}

}  // namespace

const ScreenArea* screenOf(std::span<const ScreenArea> screens, const WindowBox& box) {
  const ScreenArea* best = nullptr;
  std::int64_t bestOverlap = 0;
  for (const ScreenArea& screen : screens) {
    // Strictly greater: a screen without overlap is never taken here, and on a tie the earlier one
    // stays. The result points into the caller's span and lives no longer than it.
    if (const std::int64_t shared = overlap(screen, box); shared > bestOverlap) {
      best = &screen;
      bestOverlap = shared;
    }
  }
  if (best)
    return best;
  std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
  for (const ScreenArea& screen : screens) {
    if (const std::int64_t far = distanceSquared(screen, box); far < nearest) {
      best = &screen;
      nearest = far;
    }
  }
  return best;
}

std::pair<int, int> fitInside(const ScreenArea& screen, const WindowBox& box) {
  auto fit = [](int at, int length, int start, int span) {
    // The furthest start at which the box still ends on the screen: for length 329 on a span of
    // 1920 from 0 it is 1591, so a box at 1700 moves to 1591. A box that fills or exceeds the span
    // returns early, which also keeps clamp's bounds in order.
    const std::int64_t last = std::int64_t{start} + span - length;
    if (last <= start)
      return start;
    return static_cast<int>(std::clamp<std::int64_t>(at, start, last));
  };
  return {fit(box.x, box.width, screen.x, screen.width),
          fit(box.y, box.height, screen.y, screen.height)};
}

PlaceMemory::PlaceMemory(std::filesystem::path file) : file_(std::move(file)) {
  auto text = readRegularFile(file_, kSmallStateFile);
  if (!text)
    return;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    // The monitor's name may hold spaces: the last three words are the family and the place.
    std::istringstream words(line);
    std::vector<std::string> parts;
    for (std::string word; words >> word;)
      parts.push_back(word);
    // A one-word monitor name, the family and two numbers make four words, the least a line can
    // have.
    if (parts.size() < 4)
      continue;
    auto x = number(parts[parts.size() - 2]);
    auto y = number(parts.back());
    if (!x || !y)
      continue;  // a damaged line is forgotten
    std::string monitor = parts[0];
    for (std::size_t i = 1; i + 3 < parts.size(); ++i)
      monitor += ' ' + parts[i];
    std::pair offset{*x, *y};
    if (auto earlier = earlierKey(monitor)) {
      // Absolute in the earlier form; the monitor's origin was written beside its name.
      monitor = earlier->first;
      // With the origin 1920,0 in the key, an absolute 2020,40 becomes the offset 100,40.
      offset = {*x - earlier->second.first, *y - earlier->second.second};
    }
    // Lines are numbered as they are read, so the file's sequence becomes the order, and a later
    // line for the same monitor and family replaces the earlier one.
    keep(monitor, parts[parts.size() - 3], offset);
  }
}

void PlaceMemory::keep(const std::string& monitor, const std::string& family,
                       std::pair<int, int> offset) {
  places_[{monitor, family}] = Kept{offset, next_++};
}

std::optional<std::pair<int, int>> PlaceMemory::placeOf(std::span<const ScreenArea> screens,
                                                        const std::string& family,
                                                        std::pair<int, int> size) const {
  const ScreenArea* on = nullptr;
  const Kept* latest = nullptr;
  for (const ScreenArea& screen : screens) {
    auto found = places_.find({screen.name, family});
    // Unplugged monitors are never looked up, so their entries stay in the map untouched until
    // they return.
    if (found != places_.end() && (!latest || found->second.order > latest->order)) {
      on = &screen;
      latest = &found->second;
    }
  }
  if (!latest)
    return std::nullopt;
  // The offset may come from the file and be any int, so the sum is made in 64 bits and clamped
  // before it is narrowed.
  const WindowBox box{static_cast<int>(std::clamp<std::int64_t>(
                          std::int64_t{on->x} + latest->offset.first,
                          std::numeric_limits<int>::min(), std::numeric_limits<int>::max())),
                      static_cast<int>(std::clamp<std::int64_t>(
                          std::int64_t{on->y} + latest->offset.second,
                          std::numeric_limits<int>::min(), std::numeric_limits<int>::max())),
                      size.first, size.second};
  // Tested against all screens first, so that a window left across two monitors isn't pushed back
  // onto one.
  if (shownWhole(screens, box))
    return std::pair{box.x, box.y};
  return fitInside(*on, box);
}

void PlaceMemory::remember(std::span<const ScreenArea> screens, const std::string& family,
                           const WindowBox& box) {
  const ScreenArea* on = screenOf(screens, box);
  if (!on)
    return;
  keep(on->name, family, {box.x - on->x, box.y - on->y});
  save();
}

void PlaceMemory::forgetAll() {
  places_.clear();
  save();
}

void PlaceMemory::save() const {
  // Pointers into the map avoid copying the entries; they hold because nothing changes the map
  // before the text is built.
  std::vector<std::pair<const std::pair<std::string, std::string>*, const Kept*>> ordered;
  for (const auto& [key, kept] : places_)
    ordered.emplace_back(&key, &kept);
  // The map is sorted by name, and the order numbers aren't written: the sequence of lines alone
  // carries them to the next load.
  std::ranges::sort(ordered, {}, [](const auto& entry) { return entry.second->order; });
  std::string text;
  for (const auto& [key, kept] : ordered)
    text += key->first + ' ' + key->second + ' ' + std::to_string(kept->offset.first) + ' ' +
            std::to_string(kept->offset.second) + '\n';
  // A bare file name has no parent folder to create.
  if (!file_.parent_path().empty())
    (void)createFolders(file_.parent_path(), 0700);
  (void)writeFileAtomically(file_, text, 0600);
}

}  // namespace tessary::widgetkit::desktop
