#include "widgetkit/widget_host.h"

#include "base/files.h"
#include "base/mutex.h"
#include "widgetkit/index_page.h"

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
  if (auto made = createFolders(options_.settings.outDir, 0755); !made) {
    log().line("host: " + made.error().message());
    return false;
  }
  return true;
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
    if (auto written = writeFileAtomically(options_.settings.outDir / name, rendered->png, 0644);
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

std::shared_ptr<const LivePictures> HostOutput::readPictures(const ManifestEntry& entry) {
  auto pictures = std::make_shared<LivePictures>();
  for (const EntryRender& render : entry.renders) {
    const std::string family(widgetFamilyName(render.family));
    auto add = [&](const std::string& name, const std::string& file) {
      if (auto bytes = readWholeFile(options_.settings.outDir / file))
        pictures->emplace(name, std::make_shared<const std::string>(std::move(*bytes)));
      else
        log().line("host: " + bytes.error().message());
    };
    add(family + "-light", render.png);
    add(family + "-dark", render.pngDark.value_or(render.png));
  }
  return pictures;
}

bool HostOutput::writeManifest(const std::vector<ManifestRequest>& requests) {
  const std::string text = toJsonText(manifestJson(widget_, requests)) + '\n';
  if (auto written = writeFileAtomically(options_.settings.outDir / "manifest.json", text, 0644);
      !written) {
    log().line("host: " + written.error().message());
    return false;
  }
  return true;
}

bool HostOutput::writeIndexPage(const std::vector<ManifestRequest>& requests) {
  const std::string page = indexPage(widget_, requests, services_.displaySize);
  if (auto written = writeFileAtomically(options_.settings.outDir / "index.html", page, 0644);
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
          writeFileAtomically(options_.settings.outDir / "current.json", text + '\n', 0644);
      !written) {
    log().line("host: " + written.error().message());
    return false;
  }
  return true;
}

}  // namespace tessary::widgetkit
