// The host side of a widget: asks the widget's provider for a placeholder, a snapshot and
// timelines, lays every entry out in every supported family, and writes what it received to
// DIR/manifest.json. An entry's pictures are drawn when something looks at them: once mode
// and --out write them all as PNG files, the live page has the shown entry's drawn when it
// asks, and the desktop windows draw the views themselves.
//
// Watch mode keeps showing an entry, never none: the placeholder, then the snapshot, then the
// timeline's entry whose date has come; when a reload gets no answer the last good entry stays,
// marked stale with the reason, and when it is answered with no entries the placeholder comes
// back, marked stale with the reason. The shown entry and its status go, as one frame, to
// every surface the services name (the status file, the live page, the desktop windows).
//
//   WidgetHost<MyEntry> host(configuration, options, {.describe = describe}, services);
//   int status = host.runOnce(stopToken);   // 0 when the timeline was answered
//
// Runs on one thread of its own (the host thread), from which it calls the provider; the
// provider may answer on any thread. Messages go to the services' log (standard error), each
// a whole line through the process's line writer.
#pragma once

#include <algorithm>
#include <expected>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/line_writer.h"
#include "base/mutex.h"
#include "ui/color.h"
#include "ui/localization.h"
#include "widgetkit/entry_renderer.h"
#include "widgetkit/host_options.h"
#include "widgetkit/json_tree.h"
#include "widgetkit/manifest.h"
#include "widgetkit/pending_answer.h"
#include "widgetkit/reload_gate.h"
#include "widgetkit/reload_schedule.h"
#include "widgetkit/static_configuration.h"
#include "widgetkit/surface.h"
#include "widgetkit/timeline.h"
#include "widgetkit/watch_status.h"

namespace tessary::widgetkit {

// What the host needs from its surroundings; every member has a working default except
// render, which may stay empty (entries are then not drawn), and layOut, which may stay empty
// (render lays entries out then, and its picture is dropped).
struct HostServices {
  EntryRenderer render;
  EntryLayout layOut;
  std::function<SizePoints(WidgetFamily)> displaySize = [](WidgetFamily) { return SizePoints{}; };
  Clock clock = systemClock();
  // Blocks until the wall clock reaches the moment (true) or a stop is requested (false).
  std::function<bool(TimePoint, std::stop_token)> waitUntil = waitOnWallClock;
  std::ostream* log = &std::cerr;
  // Host seconds per real second: more than 1 when the clock is a time lapse.
  double clockRate = 1;
  // Watch mode: where reload asks arrive (the page's button, the desktop's menu); optional.
  ReloadGate* reloads = nullptr;
  // Watch mode: what shows the entry, each handed every frame in this order; none may be
  // given (nothing is shown then, not even DIR/current.json). They outlive the host.
  std::vector<Surface*> surfaces;
  // Called after work that freed much memory: a reload (answered or not, laid out, written,
  // shown) and a picture drawn for the page. The process hands the freed pages back, so that
  // they do not stay resident until the next such work.
  std::function<void()> handBackFreedMemory = [] {};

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
  // Lays one view out and returns its render with no picture file; nothing (with a message)
  // when that failed.
  std::optional<EntryRender> layOutRender(const ui::View& view, WidgetFamily family,
                                          const std::string& request, std::size_t index);
  bool writeManifest(const std::vector<ManifestRequest>& requests);
  // Removes the picture files of a request's entries from the output folder.
  void removeRenders(const ManifestRequest& request);
  // DIR/index.html: the drawn entries side by side with their tap targets.
  bool writeIndexPage(const std::vector<ManifestRequest>& requests);

  const WidgetInfo& widget() const { return widget_; }
  const HostOptions& options() const { return options_; }
  HostServices& services() { return services_; }
  const HostServices& services() const { return services_; }
  const LineWriter& log() const { return lines_; }

 private:
  WidgetInfo widget_;
  HostOptions options_;
  HostServices services_;
  LineWriter lines_;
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
    // A timeline without entries leaves nothing to show: no answer, as far as the status goes.
    const bool answered = requests.back().entries && !requests.back().entries->empty();
    if (!output_.writeManifest(requests))
      return 1;
    if (output_.options().writeIndexPage)
      output_.writeIndexPage(requests);
    output_.log().line(std::string("host: ") +
                       (answered ? "timeline answered" : "timeline got no answer") + "; wrote " +
                       (output_.options().settings.outDir / "manifest.json").string());
    return answered ? 0 : 1;
  }

  // Keeps showing an entry until a stop is requested: the placeholder, the snapshot, then
  // each timeline entry as its date comes. A new timeline is asked for at once, at the
  // timeline's end, every reload interval and whenever the page asks; a request without an
  // answer keeps the shown entry (marked stale) and is asked again after a back-off that
  // doubles up to its limit. Returns 0.
  int runWatch(std::stop_token stop) {
    watching_ = true;
    if (!output_.prepare())
      return 1;
    HostServices& services = output_.services();
    if (services.reloads) {
      services.reloads->setWaker([this] { wakeUp(); });
    }
    SurfaceWidget shown{output_.widget().displayName, {}};
    for (WidgetFamily family : output_.widget().families)
      shown.families.push_back({family, services.displaySize(family)});
    for (Surface* surface : services.surfaces)
      surface->begin(shown);
    std::vector<ManifestRequest> requests{askPlaceholder()};
    show(requests[0], 0, "entry");
    requests.push_back(askSnapshot(stop));
    if (requests[1].entries && !requests[1].entries->empty())
      show(requests[1], 0, "entry");
    output_.writeManifest(requests);

    const HostOptions& options = output_.options();
    std::chrono::milliseconds backoff = options.retryBackoff;
    TimePoint nextReload = services.clock();
    while (!stop.stop_requested()) {
      // An entry due at the moment the timeline ends is shown before the next is asked for.
      showFromTimeline(services.clock(), false);
      // A page's ask waits out the minimum gap after the last request, as a timed reload
      // does: a burst of reloads asks the service for nothing more.
      const bool pageAsksDue =
          !lastRequestEnd_ || services.clock() >= *lastRequestEnd_ + options.minimumReloadGap;
      const bool asked = services.reloads && services.reloads->takeAsk(pageAsksDue);
      if (asked || services.clock() >= nextReload) {
        if (!asked && services.reloads)
          services.reloads->begin();
        status_.reloading = true;
        publish("reloading");
        ManifestRequest timeline = askTimeline(stop);
        lastRequestEnd_ = services.clock();
        if (services.reloads)
          services.reloads->finish();
        status_.reloading = false;
        if (stop.stop_requested())
          break;
        const TimePoint now = services.clock();
        if (timeline.entries && !timeline.entries->empty()) {
          backoff = options.retryBackoff;
          requests.resize(2);
          requests.push_back(timeline);
          output_.writeManifest(requests);
          timeline_ = std::move(timeline);
          // The snapshot is never shown again once a timeline has come, and its views hold
          // an author's picture (400 x 400 pixels) for nothing.
          views_.erase("snapshot");
          status_.answeredAt = now;
          status_.stale = false;
          status_.reason.clear();
          status_.failure.reset();
          account_ = AccountState::usable;
          const std::optional<TimePoint> end =
              timeline_->policy == ReloadPolicy::atEnd
                  ? std::optional<TimePoint>(timeline_->entries->back().date)
                  : std::nullopt;
          nextReload =
              nextReloadAfterAnswer(now, end, options.reloadInterval, options.minimumReloadGap);
          status_.nextReloadAt = nextReload;
          showFromTimeline(now, true);
        } else if (timeline.entries) {
          // Answered with no entries: the widget has nothing to show (nobody is signed in,
          // say), so the shown entry goes and the placeholder stands, marked stale with the
          // widget's reason, until a later timeline brings entries. The snapshot and the last
          // timeline held the account's tweets: they go from the manifest, and their pictures
          // from the output folder.
          for (std::size_t i = 1; i < requests.size(); ++i)
            output_.removeRenders(requests[i]);
          requests.resize(1);
          requests.push_back({"snapshot", std::nullopt, std::vector<ManifestEntry>{}});
          views_.erase("snapshot");
          requests.push_back(timeline);
          output_.writeManifest(requests);
          timeline_.reset();
          status_.stale = true;
          status_.failure = lastFailure_;
          noteAccount();
          status_.reason = status_.failure ? configuration_.reasonFor(*status_.failure)
                                           : std::string("the widget has nothing to show");
          status_.nextEntryAt.reset();
          nextReload = now + backoff;
          status_.nextReloadAt = nextReload;
          output_.log().line(
              "host: the timeline has no entries (" + status_.reason +
              "); showing the placeholder, asking again in " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(backoff).count()) +
              " s");
          backoff = std::min(backoff * 2, options.retryBackoffLimit);
          show(requests[0], 0, "failure");
        } else {
          status_.stale = true;
          status_.failure = lastFailure_;
          noteAccount();
          status_.reason =
              status_.failure ? configuration_.reasonFor(*status_.failure) : unansweredReason();
          nextReload = now + backoff;
          status_.nextReloadAt = nextReload;
          output_.log().line(
              "host: no new timeline (" + status_.reason + "); asking again in " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(backoff).count()) +
              " s");
          backoff = std::min(backoff * 2, options.retryBackoffLimit);
          publish("failure");
        }
        services.handBackFreedMemory();
        continue;
      }
      TimePoint wake = nextReload;
      if (status_.nextEntryAt)
        wake = std::min(wake, *status_.nextEntryAt);
      if (services.reloads && services.reloads->askWaiting() && lastRequestEnd_)
        wake = std::min(wake, *lastRequestEnd_ + options.minimumReloadGap);
      if (!waitUntilOrWoken(wake, stop) && stop.stop_requested())
        break;
    }
    if (services.reloads)
      services.reloads->setWaker(nullptr);
    output_.log().line("host: stopped");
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
    PendingAnswer<SnapshotAnswer<Entry>> answer;
    configuration_.provider()->getSnapshot(context(true), answer.completion());
    std::optional<SnapshotAnswer<Entry>> entry =
        answer.wait(output_.options().requestTimeLimit, stop);
    if (!entry || !*entry)
      return unanswered("snapshot");
    return received("snapshot", std::nullopt, std::vector<Entry>{std::move(**entry)});
  }

  // The timeline, or why there is none in lastFailure_ (nothing when the widget gave no
  // answer at all: see unansweredReason()). A failure to sign in withdraws what is shown, as
  // a timeline with no entries does.
  ManifestRequest askTimeline(std::stop_token stop) {
    PendingAnswer<TimelineAnswer<Entry>> answer;
    configuration_.provider()->getTimeline(context(false), answer.completion());
    std::optional<TimelineAnswer<Entry>> timeline =
        answer.wait(output_.options().requestTimeLimit, stop);
    lastFailure_.reset();
    if (!timeline) {
      lastUnansweredWasDropped_ = answer.abandoned();
      return unanswered("timeline");
    }
    if (!*timeline) {
      lastFailure_ = timeline->error();
      if (lastFailure_->kind == Error::Kind::signIn)
        return received("timeline", ReloadPolicy::atEnd, {});
      return unanswered("timeline");
    }
    return received("timeline", (*timeline)->policy, std::move((*timeline)->entries));
  }

  ManifestRequest unanswered(const std::string& request) {
    output_.log().line("host: the " + request + " request got no answer");
    return {request, std::nullopt, std::nullopt};
  }

  ManifestRequest received(const std::string& request, std::optional<ReloadPolicy> policy,
                           const std::vector<Entry>& entries) {
    std::vector<ManifestEntry> described;
    std::vector<std::vector<SurfaceView>> views;
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const Entry& entry = entries[index];
      ManifestEntry item{entry.date, hooks_.describe(entry), {}};
      std::vector<SurfaceView> shownViews;
      for (WidgetFamily family : configuration_.families()) {
        if (!output_.services().render && !keepsViews())
          break;
        const ui::View view = configuration_.content(entry, EnvironmentValues{family});
        if (keepsViews())
          shownViews.push_back({family, output_.services().displaySize(family), view});
        if (!output_.services().render)
          continue;
        auto render = writesPictureFiles() ? output_.writeRender(view, family, request, index)
                                           : output_.layOutRender(view, family, request, index);
        if (render)
          item.renders.push_back(std::move(*render));
      }
      described.push_back(std::move(item));
      views.push_back(std::move(shownViews));
    }
    views_[request] = std::move(views);
    return {request, policy, std::move(described)};
  }

  // Once mode writes every picture, which is what it is for; watch mode only when --out asked.
  bool writesPictureFiles() const { return !watching_ || output_.options().writePictureFiles; }
  // The windows draw the shown entry's views, and the page has its pictures drawn from them.
  bool keepsViews() const {
    return std::ranges::any_of(output_.services().surfaces, &Surface::drawsViews);
  }

  // Why a request got no answer when the widget reported no failure of its own.
  std::string unansweredReason() const {
    if (lastUnansweredWasDropped_)
      return "the widget gave no timeline";
    return "no timeline within " +
           std::to_string(
               std::chrono::duration_cast<std::chrono::seconds>(output_.options().requestTimeLimit)
                   .count()) +
           " s";
  }

  // Shows the timeline's entry whose date has come, when it is not shown yet (or the
  // timeline is new), and notes when the next one is due.
  void showFromTimeline(TimePoint now, bool newTimeline) {
    if (!timeline_)
      return;
    const std::vector<ManifestEntry>& entries = *timeline_->entries;
    std::vector<TimePoint> dates;
    for (const ManifestEntry& entry : entries)
      dates.push_back(entry.date);
    const std::optional<std::size_t> index = entryIndexAt(dates, now);
    const std::size_t following = index ? *index + 1 : 0;
    status_.nextEntryAt =
        following < entries.size() ? std::optional<TimePoint>(dates[following]) : std::nullopt;
    const bool changed =
        index && (newTimeline || status_.request != "timeline" || status_.index != *index);
    if (changed) {
      show(*timeline_, *index, newTimeline ? "timeline" : "entry");
    } else if (newTimeline) {
      publish("timeline");
    }
  }

  void show(const ManifestRequest& request, std::size_t index, std::string_view kind) {
    status_.request = request.request;
    status_.index = index;
    status_.entry = (*request.entries)[index];
    ++status_.shown;
    output_.log().line("host: showing " + request.request + " entry " + std::to_string(index) +
                       " dated " + formatManifestDate(status_.entry.date));
    publish(kind);
  }

  void publish(std::string_view kind) {
    status_.now = output_.services().clock();
    status_.clockRate = output_.services().clockRate;
    const std::vector<Surface*>& surfaces = output_.services().surfaces;
    if (surfaces.empty())
      return;
    const SurfaceFrame frame{
        output_.widget().displayName,     std::string(kind), status_, shownViews(),
        status_.request == "placeholder", account_};
    for (Surface* surface : surfaces)
      surface->show(frame);
  }

  // What a failed timeline request says of the account; other failures leave it as it was.
  void noteAccount() {
    if (!status_.failure)
      return;
    if (status_.failure->kind == Error::Kind::signIn)
      account_ = AccountState::gone;
    else if (status_.failure->credentialRefused())
      account_ = AccountState::refused;
  }

  std::vector<SurfaceView> shownViews() const {
    if (auto found = views_.find(status_.request);
        found != views_.end() && status_.index < found->second.size())
      return found->second[status_.index];
    return {};
  }

  // Waits until the moment, a stop, or an ask for a reload; false unless the moment came.
  bool waitUntilOrWoken(TimePoint moment, std::stop_token stop) {
    std::stop_source wake;
    {
      MutexLock lock(wakeMutex_);
      if (woken_) {
        woken_ = false;
        return false;
      }
      wake_ = &wake;
    }
    bool reached = false;
    {
      std::stop_callback forward(stop, [&wake] { wake.request_stop(); });
      reached = output_.services().waitUntil(moment, wake.get_token());
    }
    MutexLock lock(wakeMutex_);
    wake_ = nullptr;
    woken_ = false;
    return reached;
  }

  void wakeUp() {
    MutexLock lock(wakeMutex_);
    if (wake_)
      wake_->request_stop();
    else
      woken_ = true;
  }

  StaticConfiguration<Entry> configuration_;
  HostHooks<Entry> hooks_;
  HostOutput output_;
  WatchStatus status_;
  std::optional<ManifestRequest> timeline_;
  // The view trees of each request's entries by family, kept for the surfaces that draw them.
  std::map<std::string, std::vector<std::vector<SurfaceView>>> views_;
  AccountState account_ = AccountState::usable;
  bool watching_ = false;
  bool lastUnansweredWasDropped_ = false;
  // Why the last timeline request brought no entries, when the widget said why.
  std::optional<Error> lastFailure_;
  // When the last timeline request ended (answered or not): a page's reload ask waits out the
  // minimum gap after it.
  std::optional<TimePoint> lastRequestEnd_;
  Mutex wakeMutex_;
  std::stop_source* wake_ GUARDED_BY(wakeMutex_) = nullptr;
  bool woken_ GUARDED_BY(wakeMutex_) = false;
};

}  // namespace tessary::widgetkit
