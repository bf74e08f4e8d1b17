/*
 * Does the host's work that does not depend on the entry type: waiting on the clock, and turning
 * views and requests into files in the output folder. WidgetHost calls prepare() first, then has
 * each view drawn or laid out, and passes the resulting renders on in the manifest. Failures are
 * logged here and come back as false or nothing, so one bad view does not end the run.
 */
#include "widgetkit/widget_host.h"

#include "base/files.h"
#include "base/mutex.h"
#include "widgetkit/index_page.h"
#include "widgetkit/private_folder.h"

namespace tessary::widgetkit {

bool HostServices::waitOnWallClock(TimePoint moment, std::stop_token stop) {
  // Nothing notifies this condition: only the moment or the stop ends the wait.
  Mutex mutex;
  CondVar never;
  MutexLock lock(mutex);
  // max() stands for no deadline, so only a stop ends this branch.
  if (moment == TimePoint::max()) {
    while (never.wait(mutex, stop)) {
    }
  } else {
    while (never.waitUntil(mutex, stop, moment)) {
    }
  }
  // A stop that arrives together with the moment counts as a stop.
  return !stop.stop_requested();
}

// The line writer takes the log from services_, not from the parameter, which has been moved from
// by then; services_ must stay declared before lines_.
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
  // A request that got no answer has no entries, hence no files.
  if (!request.entries)
    return;
  for (const ManifestEntry& entry : *request.entries) {
    for (const EntryRender& render : entry.renders) {
      std::error_code ignored;
      // layOutRender leaves the name empty, and joining an empty name would give the folder's own
      // path.
      if (!render.png.empty())
        std::filesystem::remove(options_.settings.outDir / render.png, ignored);
      if (render.pngDark)
        std::filesystem::remove(options_.settings.outDir / *render.pngDark, ignored);
    }
  }
}

std::optional<EntryRender> HostOutput::writeRender(const ui::View& view, WidgetFamily family,
                                                   const std::string& request, std::size_t index) {
  // Entry 2 of "timeline" in systemLarge gives "timeline-2-systemLarge"; a later timeline's entry
  // 2 overwrites the same file.
  const std::string stem =
      request + '-' + std::to_string(index) + '-' + std::string(widgetFamilyName(family));
  // Gives the render back only once its file is written, so no manifest names a picture that
  // failed.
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
  // With both schemes drawn, light is the main picture and the colour scheme setting is not
  // consulted.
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
  // A failed dark picture only leaves pngDark unset; the light one still stands.
  if (options_.drawBothSchemes && draw(ui::ColorScheme::dark, stem + "-dark.png"))
    render.pngDark = stem + "-dark.png";
  return render;
}

std::optional<EntryRender> HostOutput::layOutRender(const ui::View& view, WidgetFamily family,
                                                    const std::string& request, std::size_t index) {
  // Without layOut this needs render to be set, which received() checks before calling.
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

bool HostOutput::writeManifest(const std::vector<ManifestRequest>& requests) {
  const std::string text = toJsonText(manifestJson(widget_, requests)) + '\n';
  if (auto written = writeFileAtomically(options_.settings.outDir / "manifest.json", text, 0600);
      !written) {
    log().line("host: " + written.error().message());
    return false;
  }
  return true;
}

// runOnce ignores this result, while a manifest that cannot be written makes it return 1.
bool HostOutput::writeIndexPage(const std::vector<ManifestRequest>& requests) {
  const std::string page = indexPage(widget_, requests, services_.displaySize);
  if (auto written = writeFileAtomically(options_.settings.outDir / "index.html", page, 0600);
      !written) {
    log().line("host: " + written.error().message());
    return false;
  }
  return true;
}

}  // namespace tessary::widgetkit
