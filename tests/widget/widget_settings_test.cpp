/*
 * Checks how a Settings value is carried into widgetkit::HostOptions. Two table-driven tests build
 * fresh settings and fresh options for each row, call applyHostSettings or applyDesktopSettings,
 * and compare the resulting fields with the row. The first call has no failure to report, while
 * the second returns a result that either holds or carries an error text starting with the name of
 * the setting at fault. Rows share no state, so their order is free.
 */
#include "widget/widget_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessary {
namespace {

// The host draws at its own sizes unless the settings name others; the settings decide the
// reload interval, the port (which --port, another name for serve_port, gives too), the output
// folder, the scale and the host's time limit.
TEST(WidgetSettings, TheHostGetsTheSettingsItFollows) {
  struct Case {
    const char* label;
    // Left empty, the host's own size is expected to stay. The two sizes are replaced
    // independently: a medium of 300 by 150 still goes with the large default of 338 by 354.
    std::optional<SizePoints> mediumSize;
    std::optional<SizePoints> largeSize;
    std::optional<int> servePort;
    widgetkit::WidgetSizes sizes;
    int port;
  };
  const Case cases[] = {
      {"the host's own sizes",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {{338, 158}, {338, 354}},
       47520},
      {"a medium size",
       SizePoints{300, 150},
       std::nullopt,
       std::nullopt,
       {{300, 150}, {338, 354}},
       47520},
      {"a large size",
       std::nullopt,
       SizePoints{400, 420},
       std::nullopt,
       {{338, 158}, {400, 420}},
       47520},
      {"--port 0 or serve_port 0", std::nullopt, std::nullopt, 0, {{338, 158}, {338, 354}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Settings settings;
    settings.mediumSize = c.mediumSize;
    settings.largeSize = c.largeSize;
    settings.reloadInterval = std::chrono::seconds(90);
    // Asking whether the optional is set, and not whether the number is nonzero, lets 0 through:
    // the last row expects port 0, while rows without a value keep the default 47520.
    if (c.servePort)
      settings.servePort = *c.servePort;
    settings.outputFolder = "/out";
    // Not a whole number of seconds, so a conversion that cut the limit to seconds would show up
    // as 2000 ms.
    settings.hostTimeLimit = std::chrono::milliseconds(2500);
    widgetkit::HostOptions options;
    applyHostSettings(settings, options);
    EXPECT_EQ(options.settings.sizes, c.sizes);
    EXPECT_EQ(options.port, c.port);
    EXPECT_EQ(options.reloadInterval, std::chrono::seconds(90));
    EXPECT_EQ(options.settings.outDir, "/out");
    // No row sets a scale, so 2 is a default that has to come through the call.
    EXPECT_EQ(options.settings.scale, 2);
    EXPECT_EQ(options.requestTimeLimit, std::chrono::milliseconds(2500));
  }
}

// The desktop windows' settings: the families in their order (once each), the window type,
// the corner with its margins, and the colour scheme; a wrong value names its setting.
TEST(WidgetSettings, TheDesktopWindowsGetTheirSettings) {
  using widgetkit::DesktopCorner;
  using widgetkit::DesktopWindowType;
  using widgetkit::WidgetFamily;
  struct Case {
    const char* label;
    std::vector<std::string> families;
    std::string type;
    // A corner and two margins, horizontal first: "bottom-left 0 10" gives marginX 0 and marginY
    // 10. Zero is accepted, while -1, missing margins or a third number are refused.
    std::string position;
    std::string scheme;
    // Expected; an empty error means the settings are accepted.
    std::string error;
    std::vector<WidgetFamily> shown;
    // From here down the initialisers are the expected defaults, so a row spells them out where it
    // differs. Aggregate initialisation goes in order, so a row that changes the colour scheme
    // must also give the four fields before it.
    DesktopWindowType windowType = DesktopWindowType::dock;
    DesktopCorner corner = DesktopCorner::topRight;
    int marginX = 24;
    int marginY = 48;
    ui::ColorScheme colorScheme = ui::ColorScheme::light;
  };
  const Case cases[] = {
      {"the defaults",
       {"systemMedium", "systemLarge"},
       "dock",
       "top-right 24 48",
       "",
       "",
       {WidgetFamily::systemMedium, WidgetFamily::systemLarge}},
      {"the large one alone, below on the desktop layer, bottom left, dark",
       {"systemLarge", "systemLarge"},
       "desktop",
       "bottom-left 0 10",
       "dark",
       "",
       {WidgetFamily::systemLarge},
       DesktopWindowType::desktop,
       DesktopCorner::bottomLeft,
       0,
       10,
       ui::ColorScheme::dark},
      {"a small widget", {"systemSmall"}, "dock", "top-right 24 48", "", "desktop_families", {}},
      {"no family", {}, "dock", "top-right 24 48", "", "desktop_families", {}},
      {"an unknown type",
       {"systemMedium"},
       "panel",
       "top-right 24 48",
       "",
       "desktop_window_type",
       {}},
      {"a corner without margins",
       {"systemMedium"},
       "normal",
       "top-right",
       "",
       "desktop_position",
       {}},
      {"a negative margin",
       {"systemMedium"},
       "normal",
       "top-left -1 0",
       "",
       "desktop_position",
       {}},
      {"words after the margins",
       {"systemMedium"},
       "normal",
       "top-left 1 2 3",
       "",
       "desktop_position",
       {}},
      {"an unknown scheme",
       {"systemMedium"},
       "dock",
       "top-right 24 48",
       "sepia",
       "color_scheme",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Settings settings;
    settings.desktopFamilies = c.families;
    settings.desktopWindowType = c.type;
    settings.desktopPosition = c.position;
    settings.colorScheme = c.scheme;
    widgetkit::HostOptions options;
    // The lookup takes the place of the process environment, so the result doesn't depend on the
    // machine running the test. The state folder expected below is this one value with /tessary
    // appended.
    auto applied = applyDesktopSettings(settings, options, [](const std::string& name) {
      return name == "XDG_STATE_HOME" ? std::optional<std::string>("/state") : std::nullopt;
    });
    if (!c.error.empty()) {
      ASSERT_FALSE(applied);
      // rfind from position 0 can match only at the very start, which makes this a prefix test:
      // type "panel" must give an error beginning with "desktop_window_type: ".
      EXPECT_EQ(applied.error().rfind(c.error + ": ", 0), 0u) << applied.error();
      continue;
    }
    ASSERT_TRUE(applied) << applied.error();
    const widgetkit::DesktopSettings& desktop = options.desktopSettings;
    EXPECT_EQ(desktop.families, c.shown);
    EXPECT_EQ(desktop.windowType, c.windowType);
    EXPECT_EQ(desktop.corner, c.corner);
    EXPECT_EQ(desktop.marginX, c.marginX);
    EXPECT_EQ(desktop.marginY, c.marginY);
    EXPECT_EQ(desktop.stateDir, "/state/tessary");
    EXPECT_EQ(options.settings.colorScheme, c.colorScheme);
  }
}

}  // namespace
}  // namespace tessary
