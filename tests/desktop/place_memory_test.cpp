/*
 * Checks that a widget's window comes back where it was left. PlaceMemory turns an absolute window
 * box into an offset from a monitor, files it under the monitor's name and the widget size, and
 * turns it back using that monitor's position in the current layout. Changes reach the file at
 * once, so a second PlaceMemory on the same file can stand for a later run. The helpers screenOf()
 * and fitInside(), which choose a monitor and keep a box within it, are checked on their own at
 * the end.
 */
#include "widgetkit/desktop/place_memory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace tessary::widgetkit::desktop {
namespace {

using tessary::testing::readFixture;
using tessary::testing::ScratchFolder;
using tessary::testing::writeFixture;

using Place = std::optional<std::pair<int, int>>;

// A laptop panel alone, and docked: the office monitor to its left, so the panel moved right.
const std::vector<ScreenArea> kLaptop{{"eDP-1", 0, 0, 1920, 1080}};
// The panel's left edge is at 2560 when docked, so x 100 on the panel is 2660 in this layout.
const std::vector<ScreenArea> kDocked{{"HDMI-1", 0, 0, 2560, 1440}, {"eDP-1", 2560, 0, 1920, 1080}};
const std::pair kMedium{329, 155};

TEST(PlaceMemory, KeepsPlacesPerMonitorRelativeToItAndFitsThemInside) {
  struct Case {
    const char* name;
    std::vector<ScreenArea> rememberedOn;
    WindowBox box;
    std::vector<ScreenArea> restoredOn;
    Place expected;
  };
  // Expected places are absolute in restoredOn. A window dropped at x 2700 while docked is 2700 -
  // 2560 = 140 into the panel, and the laptop layout gets 140. A monitor absent from restoredOn
  // gives no place at all.
  const std::vector<Case> cases{
      {"same layout", kLaptop, {100, 40, 329, 155}, kLaptop, std::pair{100, 40}},
      {"the panel moved in the layout: the window moves with it",
       kLaptop,
       {100, 40, 329, 155},
       kDocked,
       std::pair{2660, 40}},
      {"dropped on the panel while docked, undocked",
       kDocked,
       {2700, 500, 329, 155},
       kLaptop,
       std::pair{140, 500}},
      {"kept on the office monitor, which is gone",
       kDocked,
       {300, 300, 329, 155},
       kLaptop,
       std::nullopt},
      {"mostly on the office monitor: kept there",
       kDocked,
       {2400, 10, 329, 155},
       kDocked,
       std::pair{2400, 10}},
      {"hanging off the panel's far corner: fitted inside it",
       kLaptop,
       {1800, 1000, 329, 155},
       kLaptop,
       std::pair{1920 - 329, 1080 - 155}},
      {"above and left of every screen: fitted into the nearest",
       kDocked,
       {-500, -400, 329, 155},
       kDocked,
       std::pair{0, 0}},
      {"kept on a larger monitor of the same name, now smaller",
       {{"eDP-1", 0, 0, 3840, 2160}},
       {3000, 1900, 329, 155},
       kLaptop,
       std::pair{1920 - 329, 1080 - 155}},
      {"no screens to restore on", kLaptop, {100, 40, 329, 155}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    {
      PlaceMemory places(folder / "desktop-places");
      places.remember(c.rememberedOn, "systemMedium", c.box);
      EXPECT_EQ(places.placeOf(c.restoredOn, "systemMedium", kMedium), c.expected);
      // A place belongs to one size, so the medium one must not answer for the large.
      EXPECT_EQ(places.placeOf(c.restoredOn, "systemLarge", {329, 345}), std::nullopt);
    }
    // The same from the file, in a later run.
    EXPECT_EQ(PlaceMemory(folder / "desktop-places").placeOf(c.restoredOn, "systemMedium", kMedium),
              c.expected);
  }
}

// With both monitors present the newest entry wins, whichever monitor it names; an entry for an
// absent monitor is passed over. The panel's entry is kept as 2600 - 2560 = 40.
TEST(PlaceMemory, TheLatestPlaceOnAMonitorPresentWins) {
  ScratchFolder folder;
  PlaceMemory places(folder / "desktop-places");
  places.remember(kDocked, "systemMedium", {2600, 50, 329, 155});  // on the panel
  places.remember(kDocked, "systemMedium", {100, 60, 329, 155});   // then on the office monitor
  EXPECT_EQ(places.placeOf(kDocked, "systemMedium", kMedium), (std::pair{100, 60}));
  // Undocked, the panel's own place comes back.
  EXPECT_EQ(places.placeOf(kLaptop, "systemMedium", kMedium), (std::pair{40, 50}));
  // Which came last survives the file.
  EXPECT_EQ(PlaceMemory(folder / "desktop-places").placeOf(kDocked, "systemMedium", kMedium),
            (std::pair{100, 60}));
  // Remembering on the panel again makes its entry the newest, so the docked answer moves back
  // from the office monitor.
  places.remember(kDocked, "systemMedium", {2700, 70, 329, 155});
  EXPECT_EQ(PlaceMemory(folder / "desktop-places").placeOf(kDocked, "systemMedium", kMedium),
            (std::pair{2700, 70}));
}

TEST(PlaceMemory, ForgettingAllResetsEveryPlaceInTheFileToo) {
  ScratchFolder folder;
  PlaceMemory places(folder / "desktop-places");
  places.remember(kDocked, "systemMedium", {2600, 50, 329, 155});
  places.remember(kDocked, "systemLarge", {100, 60, 329, 345});
  places.forgetAll();
  EXPECT_EQ(places.placeOf(kDocked, "systemMedium", kMedium), std::nullopt);
  EXPECT_EQ(places.placeOf(kDocked, "systemLarge", {329, 345}), std::nullopt);
  // The file has to be emptied along with the memory: a surviving line would bring the place back
  // in the next run.
  EXPECT_EQ(readFixture(folder / "desktop-places"), "");
  EXPECT_EQ(PlaceMemory(folder / "desktop-places").placeOf(kDocked, "systemMedium", kMedium),
            std::nullopt);
}

TEST(PlaceMemory, ReadsTheEarlierAbsoluteFormAndSkipsDamagedLines) {
  struct Case {
    const char* name;
    const char* line;
    std::vector<ScreenArea> restoredOn;
    Place expected;
  };
  // The last three words of a line are size, x and y, and what precedes them is the monitor name,
  // which may hold spaces. The earlier form adds the monitor's geometry after an @ and holds
  // absolute coordinates, so 2700 with the monitor at 2560 becomes 140.
  const std::vector<Case> cases{
      {"earlier form, first monitor", "eDP-1@0,0,1920x1080 systemMedium 100 40\n", kDocked,
       std::pair{2660, 40}},
      {"earlier form, a monitor right of another", "eDP-1@2560,0,1920x1080 systemMedium 2700 40\n",
       kLaptop, std::pair{140, 40}},
      {"earlier form, off its monitor: fitted", "eDP-1@0,0,1920x1080 systemMedium 5000 -90\n",
       kLaptop, std::pair{1920 - 329, 0}},
      {"earlier form, the fallback name",
       "monitor@0,0,1600x1000 systemMedium 10 20\n",
       {{"monitor", 0, 0, 1600, 1000}},
       std::pair{10, 20}},
      {"a name with spaces",
       "Built in panel systemMedium 10 20\n",
       {{"Built in panel", 0, 0, 1600, 1000}},
       std::pair{10, 20}},
      {"damaged number", "eDP-1 systemMedium 1O 20\n", kLaptop, std::nullopt},
      {"number out of range", "eDP-1 systemMedium 99999999999 20\n", kLaptop, std::nullopt},
      {"too few words", "systemMedium 10 20\n", kLaptop, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeFixture(folder / "desktop-places", c.line);
    EXPECT_EQ(PlaceMemory(folder / "desktop-places").placeOf(c.restoredOn, "systemMedium", kMedium),
              c.expected);
  }
}

TEST(PlaceMemory, ScreenOfAndFitInside) {
  EXPECT_EQ(screenOf({}, {0, 0, 10, 10}), nullptr);
  // The box spans 2500 to 2829: 60 pixels on HDMI-1 and 269 on eDP-1. The two boxes below touch no
  // screen, so the nearest is taken.
  EXPECT_EQ(screenOf(kDocked, {2500, 0, 329, 155})->name, "eDP-1");    // mostly on the panel
  EXPECT_EQ(screenOf(kDocked, {9000, 100, 329, 155})->name, "eDP-1");  // far right of it
  EXPECT_EQ(screenOf(kDocked, {-900, 100, 329, 155})->name, "HDMI-1");
  struct Case {
    WindowBox box;
    std::pair<int, int> expected;
  };
  const ScreenArea panel{"eDP-1", 2560, 0, 1920, 1080};
  // The panel's far edges are 4480 and 1080, so the box at 4400, 1000 is pulled back to 4151, 925.
  // For the box 4000 wide that limit would be 480, left of the panel, so the near edge has to win.
  for (const auto& [box, expected] : std::vector<Case>{
           {{2600, 100, 329, 155}, {2600, 100}},
           {{0, 100, 329, 155}, {2560, 100}},
           {{4400, 1000, 329, 155}, {4480 - 329, 1080 - 155}},
           {{3000, 100, 4000, 3000}, {2560, 0}},  // larger than the screen: its top left on it
       }) {
    EXPECT_EQ(fitInside(panel, box), expected) << box.x << ',' << box.y;
  }
}

}  // namespace
}  // namespace tessary::widgetkit::desktop
