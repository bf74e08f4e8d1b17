/*
 * Builds the functions through which a host sizes, draws and lays out views. Drawing yields a PNG
 * with its description, while laying out yields the description alone; both finish in
 * describedView, so links and spoken texts are put together the same way.
 */
#include "ui/fonts.h"
#include "ui/layout.h"
#include "ui/renderer.h"
#include "widgetkit/spoken_text.h"
#include "widgetkit/widget_runtime.h"

namespace tessary::widgetkit {

namespace {

// The tap targets and texts of a laid-out view; the layout reports the links in the view
// tree's order, which the spoken texts follow.
RenderedView describedView(const ui::View& view, std::optional<std::string> widgetURL,
                           const std::vector<ui::TapTarget>& links) {
  // The picture stays empty here; the render function fills it in afterwards.
  RenderedView described{{}, std::move(widgetURL), {}, spokenText(view)};
  const std::vector<std::string> spoken = spokenLinkTexts(view);
  for (std::size_t index = 0; index < links.size(); ++index) {
    const ui::TapTarget& link = links[index];
    // Link and spoken text are paired by position, so the two lists must keep the same order. With
    // three links and two texts, the third link gets an empty text.
    described.links.push_back({link.url, link.rect.x, link.rect.y, link.rect.width,
                               link.rect.height, index < spoken.size() ? spoken[index] : ""});
  }
  return described;
}

}  // namespace

// The functions hold copies of the sizes and the scale, so they may outlive the settings, and
// later changes to the settings do not reach them.
HostServices makeHostServices(const HostSettings& settings) {
  HostServices services;
  services.displaySize = [sizes = settings.sizes](WidgetFamily family) { return sizes.of(family); };
  // Drawing and encoding can each fail; either one returns its message and no partial result.
  services.render = [sizes = settings.sizes, scale = settings.scale](
                        const ui::View& view, WidgetFamily family,
                        ui::ColorScheme scheme) -> std::expected<RenderedView, std::string> {
    auto result = ui::render(view, sizes.of(family), ui::RenderOptions{scale, scheme});
    if (!result)
      return std::unexpected(result.error().message());
    auto png = result->encodePng();
    if (!png)
      return std::unexpected(png.error().message());
    RenderedView rendered = describedView(view, result->widgetURL, result->links);
    rendered.png.assign(png->begin(), png->end());
    return rendered;
  };
  // Fonts are installed before the layout starts, and a failure there ends the call. The size
  // comes from the same lookup as in render, so both work to equal bounds.
  services.layOut = [sizes = settings.sizes](
                        const ui::View& view,
                        WidgetFamily family) -> std::expected<RenderedView, std::string> {
    if (auto fonts = ui::installPrivateFonts(); !fonts)
      return std::unexpected(fonts.error());
    const ui::LayoutNode layout = ui::layoutView(view, sizes.of(family));
    return describedView(view, ui::widgetURLOf(layout), ui::linkTargets(layout));
  };
  return services;
}

}  // namespace tessary::widgetkit
