#include "ui/renderer.h"
#include "widgetkit/spoken_text.h"
#include "widgetkit/widget_runtime.h"

namespace tessary::widgetkit {

HostServices makeHostServices(const HostSettings& settings) {
  HostServices services;
  services.displaySize = [sizes = settings.sizes](WidgetFamily family) { return sizes.of(family); };
  services.render = [sizes = settings.sizes, scale = settings.scale](
                        const ui::View& view, WidgetFamily family,
                        ui::ColorScheme scheme) -> std::expected<RenderedView, std::string> {
    auto result = ui::render(view, sizes.of(family), ui::RenderOptions{scale, scheme});
    if (!result)
      return std::unexpected(result.error().message());
    auto png = result->encodePng();
    if (!png)
      return std::unexpected(png.error().message());
    RenderedView rendered{
        std::string(png->begin(), png->end()), result->widgetURL, {}, spokenText(view)};
    // The layout reports the links in the view tree's order, which the spoken texts follow.
    const std::vector<std::string> spoken = spokenLinkTexts(view);
    for (std::size_t index = 0; index < result->links.size(); ++index) {
      const ui::TapTarget& link = result->links[index];
      rendered.links.push_back({link.url, link.rect.x, link.rect.y, link.rect.width,
                                link.rect.height, index < spoken.size() ? spoken[index] : ""});
    }
    return rendered;
  };
  return services;
}

}  // namespace tessary::widgetkit
