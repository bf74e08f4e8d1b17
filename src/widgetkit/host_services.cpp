#include "ui/renderer.h"
#include "widgetkit/widget_runtime.h"

namespace tessary::widgetkit {

HostServices makeHostServices(const HostOptions& options, const Settings& settings) {
  HostServices services;
  auto sizeOf = [medium = settings.mediumSize, large = settings.largeSize](WidgetFamily family) {
    const WidgetSize size = family == WidgetFamily::systemLarge ? large : medium;
    return DisplaySize{static_cast<double>(size.width), static_cast<double>(size.height)};
  };
  services.displaySize = sizeOf;
  services.render = [sizeOf, scale = options.scale](
                        const ui::View& view, WidgetFamily family,
                        ui::ColorScheme scheme) -> std::expected<RenderedView, std::string> {
    const DisplaySize size = sizeOf(family);
    auto result =
        ui::render(view, ui::SizePoints{size.width, size.height}, ui::RenderOptions{scale, scheme});
    if (!result)
      return std::unexpected(result.error().message);
    auto png = result->encodePng();
    if (!png)
      return std::unexpected(png.error().message);
    RenderedView rendered{std::string(png->begin(), png->end()), result->widgetURL, {}};
    for (const ui::TapTarget& link : result->links) {
      rendered.links.push_back(
          {link.url, link.rect.x, link.rect.y, link.rect.width, link.rect.height});
    }
    return rendered;
  };
  return services;
}

}  // namespace tessary::widgetkit
