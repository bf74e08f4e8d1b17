/*
 * Copies the settings' rows into the host's options in two functions that write different fields,
 * so neither depends on the other having run. The first takes values as they are and reports no
 * errors. The second turns words into enums and numbers, and returns at the first one it cannot
 * read. Both write straight into the caller's options, so after an error the fields handled before
 * it are already changed.
 */
#include "widget/widget_settings.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace tessary {

void applyHostSettings(const Settings& settings, widgetkit::HostOptions& options) {
  options.settings.outDir = settings.outputFolder;
  // A folder named on the command line is asked for the pictures too; the default one gets
  // the manifest and the shown entry only, and pictures are drawn when something looks.
  options.writePictureFiles =
      std::ranges::find(settings.origin.commandLineSettings, "output_folder") !=
      settings.origin.commandLineSettings.end();
  options.settings.scale = settings.scale;
  options.requestTimeLimit = settings.hostTimeLimit;
  options.reloadInterval = settings.reloadInterval;
  options.port = settings.servePort;
  if (settings.mediumSize)
    options.settings.sizes.medium = *settings.mediumSize;
  if (settings.largeSize)
    options.settings.sizes.large = *settings.largeSize;
}

std::expected<void, std::string> applyDesktopSettings(const Settings& settings,
                                                      widgetkit::HostOptions& options,
                                                      const Environment& environment) {
  using widgetkit::DesktopCorner;
  using widgetkit::DesktopWindowType;
  widgetkit::DesktopSettings& desktop = options.desktopSettings;
  // The settings' list replaces whatever families the options held instead of adding to them.
  desktop.families.clear();
  for (const std::string& name : settings.desktopFamilies) {
    auto family = widgetkit::widgetFamilyNamed(name);
    // systemSmall is a name the lookup may know, but desktop windows come in the two larger sizes,
    // so it is refused like an unknown word.
    if (!family || *family == widgetkit::WidgetFamily::systemSmall)
      return std::unexpected("desktop_families: '" + name + "' is not systemMedium or systemLarge");
    // A repeated name is dropped and the first mention sets the order: large, medium, large gives
    // large, medium.
    if (std::ranges::find(desktop.families, *family) == desktop.families.end())
      desktop.families.push_back(*family);
  }
  // Unknown names have returned above, so this is reached only when the setting lists nothing.
  if (desktop.families.empty())
    return std::unexpected("desktop_families: expected systemMedium, systemLarge or both");

  static const std::map<std::string, DesktopWindowType, std::less<>> kTypes{
      {"dock", DesktopWindowType::dock},
      {"desktop", DesktopWindowType::desktop},
      {"normal", DesktopWindowType::normal}};
  auto type = kTypes.find(settings.desktopWindowType);
  if (type == kTypes.end())
    return std::unexpected("desktop_window_type: expected dock, desktop or normal, got '" +
                           settings.desktopWindowType + "'");
  desktop.windowType = type->second;

  static const std::map<std::string, DesktopCorner, std::less<>> kCorners{
      {"top-left", DesktopCorner::topLeft},
      {"top-right", DesktopCorner::topRight},
      {"bottom-left", DesktopCorner::bottomLeft},
      {"bottom-right", DesktopCorner::bottomRight}};
  // Reads one word and two whole numbers: "top-right 24 48" gives the corner, 24 and 48. A missing
  // margin or one too big for an int fails the stream, and an empty text finds no corner.
  std::istringstream position(settings.desktopPosition);
  std::string corner;
  int marginX = 0;
  int marginY = 0;
  std::string rest;
  position >> corner;
  auto found = kCorners.find(corner);
  // Reading into rest has to fail, which shows that nothing follows the margins: "top-right 24 48
  // px" is refused, and so is "top-right 24 48.5", where ".5" is left over. Margins from 0 to
  // 10000 pass, both ends included.
  if (found == kCorners.end() || !(position >> marginX >> marginY) || (position >> rest) ||
      marginX < 0 || marginY < 0 || marginX > 10'000 || marginY > 10'000)
    return std::unexpected(
        "desktop_position: expected a corner (top-left, top-right, bottom-left, bottom-right) "
        "and two margins in points, e.g. \"top-right 24 48\"");
  desktop.corner = found->second;
  desktop.marginX = marginX;
  desktop.marginY = marginY;
  if (settings.desktopOutput.size() > 256)
    return std::unexpected("desktop_output: expected an output's name, e.g. \"DP-1\"");
  desktop.output = settings.desktopOutput;
  desktop.stateDir = stateFolder(environment);

  // The words match exactly, so "Dark" is an error. An empty setting passes every branch and
  // leaves the scheme the options already held.
  if (settings.colorScheme == "dark")
    options.settings.colorScheme = ui::ColorScheme::dark;
  else if (settings.colorScheme == "light")
    options.settings.colorScheme = ui::ColorScheme::light;
  else if (!settings.colorScheme.empty())
    return std::unexpected("color_scheme: expected light or dark, got '" + settings.colorScheme +
                           "'");
  return {};
}

}  // namespace tessary
