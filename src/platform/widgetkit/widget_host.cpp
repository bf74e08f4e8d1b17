/*
 * Turns what the host received into files in the output folder and supplies the default wall-clock
 * wait. prepare comes first, since the writers put their files straight into that folder. A drawn
 * view becomes a PNG whose name travels in its EntryRender to the manifest and index page.
 * Failures are logged and returned as false or an empty optional, leaving the caller to decide
 * whether to go on.
 */
#include "platform/widgetkit/widget_host.h"

#include <condition_variable>
#include <mutex>

#include "platform/files.h"
#include "platform/widgetkit/index_page.h"

namespace tessary::widgetkit {

// Nothing notifies the local condition variable and the predicate is never true, so only the
// moment or a stop ends the wait. A stop requested by the time it returns gives false even if the
// moment has passed.
bool HostServices::waitOnWallClock(TimePoint moment, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // TimePoint::max() means no deadline; runWatch passes it for a timeline that never reloads.
  if (moment == TimePoint::max()) {
    woken.wait(lock, stop, [] { return false; });
  } else {
    woken.wait_until(lock, stop, moment, [] { return false; });
  }
  return !stop.stop_requested();
}

HostOutput::HostOutput(WidgetInfo widget, HostOptions options, HostServices services)
    : widget_(std::move(widget)), options_(std::move(options)), services_(std::move(services)) {}

bool HostOutput::prepare() {
  if (auto made = createFolders(options_.outDir, 0755); !made) {
    log() << "host: " << made.error().message() << '\n';
    return false;
  }
  return true;
}

std::optional<EntryRender> HostOutput::writeRender(const ui::View& view, WidgetFamily family,
                                                   const std::string& request, std::size_t index) {
  auto rendered = services_.render(view, family);
  if (!rendered) {
    log() << "host: could not draw " << request << ' ' << index << " in "
          << widgetFamilyName(family) << ": " << rendered.error() << '\n';
    return std::nullopt;
  }
  // Entry 3 of a timeline becomes "timeline-3-", the family name and ".png", so a newer timeline
  // replaces the files of the same index and family.
  const std::string name =
      request + '-' + std::to_string(index) + '-' + std::string(widgetFamilyName(family)) + ".png";
  if (auto written = writeFileAtomically(options_.outDir / name, rendered->png, 0644); !written) {
    log() << "host: " << written.error().message() << '\n';
    return std::nullopt;
  }
  return EntryRender{family, name, std::move(rendered->widgetURL), std::move(rendered->links)};
}

bool HostOutput::writeManifest(const std::vector<ManifestRequest>& requests) {
  const std::string text = toJsonText(manifestJson(widget_, requests)) + '\n';
  if (auto written = writeFileAtomically(options_.outDir / "manifest.json", text, 0644); !written) {
    log() << "host: " << written.error().message() << '\n';
    return false;
  }
  return true;
}

bool HostOutput::writeIndexPage(const std::vector<ManifestRequest>& requests) {
  const std::string page = indexPage(widget_, requests, services_.displaySize);
  if (auto written = writeFileAtomically(options_.outDir / "index.html", page, 0644); !written) {
    log() << "host: " << written.error().message() << '\n';
    return false;
  }
  return true;
}

// Needs request.entries to hold a value and index to lie within it; showInTurn's loop ensures
// both.
bool HostOutput::writeCurrent(const ManifestRequest& request, std::size_t index) {
  const ManifestEntry& entry = (*request.entries)[index];
  JsonObject current{{"request", request.request}, {"entry", static_cast<std::int64_t>(index)}};
  const JsonValue described = entryJson(entry);
  // std::get throws unless entryJson yields an object, whose members then follow "request" and
  // "entry".
  const auto& members = std::get<JsonObject>(described.storage());
  current.insert(current.end(), members.begin(), members.end());
  const std::string text = toJsonText(current) + '\n';
  if (auto written = writeFileAtomically(options_.outDir / "current.json", text, 0644); !written) {
    log() << "host: " << written.error().message() << '\n';
    return false;
  }
  log() << "host: showing " << request.request << " entry " << index << " dated "
        << formatManifestDate(entry.date) << '\n';
  return true;
}

}  // namespace tessary::widgetkit
