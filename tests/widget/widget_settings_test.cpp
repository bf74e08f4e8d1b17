#include "widget/widget_settings.h"

#include <gtest/gtest.h>

#include <optional>

namespace tessary {
namespace {

// The host draws at its own sizes unless the settings name others; the settings decide the
// reload interval, and the port unless --port gave one.
TEST(WidgetSettings, TheHostGetsTheSettingsItFollows) {
  struct Case {
    const char* label;
    std::optional<SizePoints> mediumSize;
    std::optional<SizePoints> largeSize;
    std::optional<int> portOnTheCommandLine;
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
      {"--port wins over serve_port", std::nullopt, std::nullopt, 0, {{338, 158}, {338, 354}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Settings settings;
    settings.mediumSize = c.mediumSize;
    settings.largeSize = c.largeSize;
    settings.reloadInterval = std::chrono::seconds(90);
    widgetkit::HostOptions options;
    options.port = c.portOnTheCommandLine;
    applyHostSettings(settings, options);
    EXPECT_EQ(options.settings.sizes, c.sizes);
    EXPECT_EQ(options.port, c.port);
    EXPECT_EQ(options.reloadInterval, std::chrono::seconds(90));
  }
}

}  // namespace
}  // namespace tessary
