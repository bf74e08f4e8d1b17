// The host side of a widget: asks the widget's provider for a placeholder, a snapshot and
// timelines, draws every entry in every supported family, and writes what it received to
// DIR/manifest.json (and, in watch mode, the current entry to DIR/current.json).
//
//   WidgetHost<MyEntry> host(configuration, options, {.describe = describe}, services);
//   int status = host.runOnce(stopToken);   // 0 when the timeline was answered
//
// Runs on one thread of its own (the host thread), from which it calls the provider; the
// provider may answer on any thread. Messages go to the services' log (standard error).
#pragma once

#include <algorithm>
#include <expected>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/ui/localization.h"
#include "platform/widgetkit/host_options.h"
#include "platform/widgetkit/json_value.h"
#include "platform/widgetkit/manifest.h"
#include "platform/widgetkit/pending_answer.h"
#include "platform/widgetkit/static_configuration.h"
#include "platform/widgetkit/timeline.h"

namespace tessary::widgetkit {

// A view drawn in one family: the PNG bytes and the tap targets.
struct RenderedView {
  std::string png;
  std::optional<std::string> widgetURL;
  std::vector<TapLink> links;
};

using EntryRenderer =
    std::function<std::expected<RenderedView, std::string>(const ui::View& view, WidgetFamily)>;

// What the host needs from its surroundings; every member has a working default except
// render, which may stay empty (entries are then not drawn).
struct HostServices {
  EntryRenderer render;
  std::function<DisplaySize(WidgetFamily)> displaySize = [](WidgetFamily) { return DisplaySize{}; };
  Clock clock = systemClock();
  // Blocks until the wall clock reaches the moment (true) or a stop is requested (false).
  std::function<bool(TimePoint, std::stop_token)> waitUntil = waitOnWallClock;
  std::ostream* log = &std::cerr;

  static bool waitOnWallClock(TimePoint moment, std::stop_token stop);
};

template <TimelineEntry Entry>
struct HostHooks {
  // The widget's own fields of an entry for the manifest ("tweet", "feed", ...).
  std::function<JsonObject(const Entry&)> describe = [](const Entry&) { return JsonObject{}; };
};

// Non-template pieces shared by every WidgetHost.
class HostOutput {
 public:
  HostOutput(WidgetInfo widget, HostOptions options, HostServices services);

  // Makes the output folder; false (with a message) when it cannot be made.
  bool prepare();
  // Draws one view, writes the PNG as <request>-<index>-<family>.png and returns its render;
  // nothing (with a message) when drawing or writing failed.
  std::optional<EntryRender> writeRender(const ui::View& view, WidgetFamily family,
                                         const std::string& request, std::size_t index);
  bool writeManifest(const std::vector<ManifestRequest>& requests);
  bool writeCurrent(const ManifestRequest& request, std::size_t index);
  // DIR/index.html: the drawn entries side by side with their tap targets.
  bool writeIndexPage(const std::vector<ManifestRequest>& requests);

  const WidgetInfo& widget() const { return widget_; }
  const HostOptions& options() const { return options_; }
  HostServices& services() { return services_; }
  const HostServices& services() const { return services_; }
  std::ostream& log() { return *services_.log; }

 private:
  WidgetInfo widget_;
  HostOptions options_;
  HostServices services_;
};

template <TimelineEntry Entry>
class WidgetHost {
 public:
  WidgetHost(StaticConfiguration<Entry> configuration, HostOptions options, HostHooks<Entry> hooks,
             HostServices services)
      : configuration_(std::move(configuration)),
        hooks_(std::move(hooks)),
        // The gallery texts are localizable keys: shown translated, or as they stand.
        output_(WidgetInfo{configuration_.kind(), ui::localizedString(configuration_.displayName()),
                           ui::localizedString(configuration_.descriptionText()),
                           configuration_.families()},
                std::move(options), std::move(services)) {}

  // Placeholder, snapshot, one timeline, manifest. 0 when the timeline was answered, else 1.
  int runOnce(std::stop_token stop) {
    if (!output_.prepare())
      return 1;
    std::vector<ManifestRequest> requests{askPlaceholder(), askSnapshot(stop)};
    requests.push_back(askTimeline(stop));
    const bool answered = requests.back().entries.has_value();
    if (!output_.writeManifest(requests))
      return 1;
    if (output_.options().mode == HostMode::demo)
      output_.writeIndexPage(requests);
    output_.log() << "host: " << (answered ? "timeline answered" : "timeline got no answer")
                  << "; wrote " << (output_.options().outDir / "manifest.json").string() << '\n';
    return answered ? 0 : 1;
  }

  // Keeps a timeline until a stop is requested: shows each entry as its date comes and asks
  // again once the last entry's date has passed; a request without an answer is asked again
  // after a back-off that doubles up to its limit. Returns 0.
  int runWatch(std::stop_token stop) {
    if (!output_.prepare())
      return 1;
    std::vector<ManifestRequest> requests{askPlaceholder(), askSnapshot(stop)};
    output_.writeManifest(requests);
    const HostOptions& options = output_.options();
    std::chrono::milliseconds backoff = options.retryBackoff;
    while (!stop.stop_requested()) {
      ManifestRequest timeline = askTimeline(stop);
      if (stop.stop_requested())
        break;
      if (!timeline.entries || timeline.entries->empty()) {
        output_.log() << "host: no timeline to show; asking again in "
                      << std::chrono::duration_cast<std::chrono::seconds>(backoff).count()
                      << " s\n";
        if (!waitFor(backoff, stop))
          break;
        backoff = std::min(backoff * 2, options.retryBackoffLimit);
        continue;
      }
      backoff = options.retryBackoff;
      requests.resize(2);
      requests.push_back(timeline);
      output_.writeManifest(requests);
      if (!showInTurn(timeline, stop))
        break;
      if (timeline.policy == ReloadPolicy::never) {
        output_.services().waitUntil(TimePoint::max(), stop);
        break;
      }
      output_.log() << "host: the last entry's date has passed; asking for a new timeline\n";
    }
    output_.log() << "host: stopped\n";
    return 0;
  }

 private:
  TimelineProviderContext context(bool isPreview) const {
    const WidgetFamily family = configuration_.families().empty()
                                    ? WidgetFamily::systemMedium
                                    : configuration_.families().front();
    return {family, output_.services().displaySize(family), isPreview};
  }

  ManifestRequest askPlaceholder() {
    Entry entry = configuration_.provider()->placeholder(context(true));
    return received("placeholder", std::nullopt, std::vector<Entry>{std::move(entry)});
  }

  ManifestRequest askSnapshot(std::stop_token stop) {
    PendingAnswer<Entry> answer;
    configuration_.provider()->getSnapshot(context(true), answer.completion());
    std::optional<Entry> entry = answer.wait(output_.options().requestTimeLimit, stop);
    if (!entry)
      return unanswered("snapshot");
    return received("snapshot", std::nullopt, std::vector<Entry>{std::move(*entry)});
  }

  ManifestRequest askTimeline(std::stop_token stop) {
    PendingAnswer<Timeline<Entry>> answer;
    configuration_.provider()->getTimeline(context(false), answer.completion());
    std::optional<Timeline<Entry>> timeline = answer.wait(output_.options().requestTimeLimit, stop);
    if (!timeline)
      return unanswered("timeline");
    return received("timeline", timeline->policy, std::move(timeline->entries));
  }

  ManifestRequest unanswered(const std::string& request) {
    output_.log() << "host: the " << request << " request got no answer\n";
    return {request, std::nullopt, std::nullopt};
  }

  ManifestRequest received(const std::string& request, std::optional<ReloadPolicy> policy,
                           const std::vector<Entry>& entries) {
    std::vector<ManifestEntry> described;
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const Entry& entry = entries[index];
      ManifestEntry item{entry.date, hooks_.describe(entry), {}};
      if (output_.services().render) {
        for (WidgetFamily family : configuration_.families()) {
          const ui::View view = configuration_.content(entry, EnvironmentValues{family});
          if (auto render = output_.writeRender(view, family, request, index)) {
            item.renders.push_back(std::move(*render));
          }
        }
      }
      described.push_back(std::move(item));
    }
    return {request, policy, std::move(described)};
  }

  bool waitFor(std::chrono::milliseconds delay, std::stop_token stop) {
    HostServices& services = output_.services();
    return services.waitUntil(services.clock() + delay, stop);
  }

  bool showInTurn(const ManifestRequest& timeline, std::stop_token stop) {
    for (std::size_t index = 0; index < timeline.entries->size(); ++index) {
      if (!output_.services().waitUntil((*timeline.entries)[index].date, stop))
        return false;
      output_.writeCurrent(timeline, index);
    }
    return true;
  }

  StaticConfiguration<Entry> configuration_;
  HostHooks<Entry> hooks_;
  HostOutput output_;
};

}  // namespace tessary::widgetkit
