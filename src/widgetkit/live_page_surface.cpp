/*
 * Turns each frame the host shows into one publish on the board: the status as JSON text, and a
 * new set of pictures when the shown number has changed. The set holds makers, not images; each
 * reads a PNG file or draws a view on the thread that first asks for it. begin hands the board the
 * title and families from which the page's HTML is built.
 */
#include "widgetkit/live_page_surface.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "base/files.h"
#include "platform/image_decoder.h"
#include "widgetkit/json_tree.h"

namespace tessary::widgetkit {
namespace {

// The page's script compares these words: gone and refused change the reason it shows.
const char* accountName(AccountState account) {
  switch (account) {
    case AccountState::gone:
      return "gone";
    case AccountState::refused:
      return "refused";
    case AccountState::usable:
      break;
  }
  return "usable";
}

}  // namespace

// Throws std::bad_variant_access if the watch status is not a JSON object.
JsonValue livePageStatusJson(const SurfaceFrame& frame) {
  JsonObject object = std::get<JsonObject>(watchStatusJson(frame.status).storage());
  object.emplace_back("account", accountName(frame.account));
  return object;
}

// source_ is declared before lines_, so its log pointer is set when lines_ takes it; the parameter
// has been moved from by then.
LivePageSurface::LivePageSurface(LiveBoard& board, LivePictureSource pictures)
    : board_(board), source_(std::move(pictures)), lines_(source_.log) {}

void LivePageSurface::begin(const SurfaceWidget& widget) {
  LivePageInfo page{widget.title, {}};
  for (const SurfaceWidget::Family& family : widget.families)
    page.families.push_back({family.family, family.size});
  board_.setPage(std::move(page));
}

void LivePageSurface::show(const SurfaceFrame& frame) {
  // A change of status alone keeps the pictures the board has.
  std::shared_ptr<const LivePictures> pictures;
  // shown_ starts at 0, so a first frame numbered 0 brings no pictures.
  if (frame.status.shown != shown_) {
    pictures = picturesOf(frame);
    shown_ = frame.status.shown;
  }
  board_.publish(frame.change, toJsonText(livePageStatusJson(frame)), frame.status.shown,
                 std::move(pictures));
}

std::shared_ptr<const LivePictures> LivePageSurface::picturesOf(const SurfaceFrame& frame) const {
  auto pictures = std::make_shared<LivePictures>();
  // Copies, not `this`: a page may still ask for a picture after the host has stopped.
  const LineWriter lines = lines_;
  for (const EntryRender& render : frame.status.entry.renders) {
    const std::string family(widgetFamilyName(render.family));
    if (!render.png.empty()) {
      auto read = [lines](std::filesystem::path path) {
        return [lines, path = std::move(path)]() -> std::optional<std::string> {
          auto bytes = readRegularFile(path, kPictureBound);
          if (!bytes) {
            lines.line("host: " + bytes.error().message());
            return std::nullopt;
          }
          return std::move(*bytes);
        };
      };
      pictures->add(family + "-light", read(source_.folder / render.png));
      // Without a dark file both names read the light one, so the page's dark address still has a
      // picture.
      pictures->add(family + "-dark", read(source_.folder / render.pngDark.value_or(render.png)));
      continue;
    }
    const auto view = std::ranges::find(frame.views, render.family, &SurfaceView::family);
    // The family then has no names in the set, and LivePictures::picture gives null for it.
    if (view == frame.views.end() || !source_.render)
      continue;
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
      pictures->add(
          family + (scheme == ui::ColorScheme::dark ? "-dark" : "-light"),
          [lines, draw = source_.render, handBack = source_.handBackFreedMemory, view = view->view,
           family = render.family, scheme]() -> std::optional<std::string> {
            auto drawn = draw(view, family, scheme);
            // Comes before the check so that memory is handed back after a failed drawing too. The
            // function must not be empty, as calling an empty std::function throws.
            handBack();
            if (!drawn) {
              lines.line("host: could not draw the shown entry in " +
                         std::string(widgetFamilyName(family)) + ": " + drawn.error());
              return std::nullopt;
            }
            return std::move(drawn->png);
          });
    }
  }
  return pictures;
}

}  // namespace tessary::widgetkit
