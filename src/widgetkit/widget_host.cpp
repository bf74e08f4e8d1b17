#include "widgetkit/widget_host.h"

#include <algorithm>

#include "base/files.h"
#include "base/mutex.h"
#include "platform/image_decoder.h"
#include "widgetkit/index_page.h"
#include "widgetkit/private_folder.h"

namespace tessary::widgetkit {

bool HostServices::waitOnWallClock(TimePoint moment, std::stop_token stop) {
  // Nothing notifies this condition: only the moment or the stop ends the wait.
  Mutex mutex;
  CondVar never;
  MutexLock lock(mutex);
  if (moment == TimePoint::max()) {
    while (never.wait(mutex, stop)) {
    }
  } else {
    while (never.waitUntil(mutex, stop, moment)) {
    }
  }
  return !stop.stop_requested();
}

HostOutput::HostOutput(WidgetInfo widget, HostOptions options, HostServices services)
    : widget_(std::move(widget)),
      options_(std::move(options)),
      services_(std::move(services)),
      lines_(services_.log) {}

bool HostOutput::prepare() {
  // The output holds the account's tweets: the user's alone, also when an earlier version
  // made it open to others.
  if (auto made = makePrivateFolder(options_.settings.outDir); !made) {
    log().line("host: " + made.error().message());
    return false;
  }
  return true;
}

void HostOutput::removeRenders(const ManifestRequest& request) {
  if (!request.entries)
    return;
  for (const ManifestEntry& entry : *request.entries) {
    for (const EntryRender& render : entry.renders) {
      std::error_code ignored;
      if (!render.png.empty())
        std::filesystem::remove(options_.settings.outDir / render.png, ignored);
      if (render.pngDark)
        std::filesystem::remove(options_.settings.outDir / *render.pngDark, ignored);
    }
  }
}

std::optional<EntryRender> HostOutput::writeRender(const ui::View& view, WidgetFamily family,
                                                   const std::string& request, std::size_t index) {
  const std::string stem =
      request + '-' + std::to_string(index) + '-' + std::string(widgetFamilyName(family));
  auto draw = [&](ui::ColorScheme scheme, const std::string& name) -> std::optional<RenderedView> {
    auto rendered = services_.render(view, family, scheme);
    if (!rendered) {
      log().line("host: could not draw " + request + ' ' + std::to_string(index) + " in " +
                 std::string(widgetFamilyName(family)) + ": " + rendered.error());
      return std::nullopt;
    }
    if (auto written = writeFileAtomically(options_.settings.outDir / name, rendered->png, 0600);
        !written) {
      log().line("host: " + written.error().message());
      return std::nullopt;
    }
    return std::move(*rendered);
  };
  const ui::ColorScheme first =
      options_.drawBothSchemes ? ui::ColorScheme::light : options_.settings.colorScheme;
  auto rendered = draw(first, stem + ".png");
  if (!rendered)
    return std::nullopt;
  EntryRender render{family,
                     stem + ".png",
                     std::nullopt,
                     std::move(rendered->widgetURL),
                     std::move(rendered->links),
                     std::move(rendered->spoken)};
  if (options_.drawBothSchemes && draw(ui::ColorScheme::dark, stem + "-dark.png"))
    render.pngDark = stem + "-dark.png";
  return render;
}

std::optional<EntryRender> HostOutput::layOutRender(const ui::View& view, WidgetFamily family,
                                                    const std::string& request, std::size_t index) {
  auto laidOut = services_.layOut ? services_.layOut(view, family)
                                  : services_.render(view, family, options_.settings.colorScheme);
  if (!laidOut) {
    log().line("host: could not lay out " + request + ' ' + std::to_string(index) + " in " +
               std::string(widgetFamilyName(family)) + ": " + laidOut.error());
    return std::nullopt;
  }
  return EntryRender{family,
                     {},
                     std::nullopt,
                     std::move(laidOut->widgetURL),
                     std::move(laidOut->links),
                     std::move(laidOut->spoken)};
}

std::shared_ptr<const LivePictures> HostOutput::picturesOf(
    const ManifestEntry& entry, const std::vector<DesktopView>& views) const {
  auto pictures = std::make_shared<LivePictures>();
  // Copies, not `this`: a page may still ask for a picture after the host has stopped.
  const LineWriter lines = lines_;
  for (const EntryRender& render : entry.renders) {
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
      pictures->add(family + "-light", read(options_.settings.outDir / render.png));
      pictures->add(family + "-dark",
                    read(options_.settings.outDir / render.pngDark.value_or(render.png)));
      continue;
    }
    const auto view = std::ranges::find(views, render.family, &DesktopView::family);
    if (view == views.end() || !services_.render)
      continue;
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
      pictures->add(
          family + (scheme == ui::ColorScheme::dark ? "-dark" : "-light"),
          [lines, draw = services_.render, handBack = services_.handBackFreedMemory,
           view = view->view, family = render.family, scheme]() -> std::optional<std::string> {
            auto drawn = draw(view, family, scheme);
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

bool HostOutput::writeManifest(const std::vector<ManifestRequest>& requests) {
  const std::string text = toJsonText(manifestJson(widget_, requests)) + '\n';
  if (auto written = writeFileAtomically(options_.settings.outDir / "manifest.json", text, 0600);
      !written) {
    log().line("host: " + written.error().message());
    return false;
  }
  return true;
}

bool HostOutput::writeIndexPage(const std::vector<ManifestRequest>& requests) {
  const std::string page = indexPage(widget_, requests, services_.displaySize);
  if (auto written = writeFileAtomically(options_.settings.outDir / "index.html", page, 0600);
      !written) {
    log().line("host: " + written.error().message());
    return false;
  }
  return true;
}

bool HostOutput::writeCurrent(const WatchStatus& status, std::string_view kind,
                              std::shared_ptr<const LivePictures> pictures) {
  const std::string text = toJsonText(watchStatusJson(status));
  if (services_.board)
    services_.board->publish(std::string(kind), text, status.shown, std::move(pictures));
  if (auto written =
          writeFileAtomically(options_.settings.outDir / "current.json", text + '\n', 0600);
      !written) {
    log().line("host: " + written.error().message());
    return false;
  }
  return true;
}

}  // namespace tessary::widgetkit
