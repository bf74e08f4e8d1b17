// What a widget hands its host: dated entries, timelines of them with a reload policy, and
// the provider contract through which the host asks for them.
//
//   class Provider : public TimelineProvider<MyEntry> { ... };
//   provider.getTimeline(context, [](Timeline<MyEntry> timeline) { ... });
//
// The host calls a provider from a thread of its own; a provider may answer on that thread
// before the call returns, or later on any thread, at most once per request.
#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/size_points.h"
#include "widgetkit/widget_family.h"

namespace tessary::widgetkit {

// An entry is any value with a `date`: when the host is to start showing it.
template <class Entry>
concept TimelineEntry = std::copy_constructible<Entry> && requires(const Entry& entry) {
  { entry.date } -> std::convertible_to<TimePoint>;
};

// What the host tells a provider about a request.
struct TimelineProviderContext {
  WidgetFamily family = WidgetFamily::systemMedium;
  SizePoints displaySize;
  bool isPreview = false;
};

// When the host asks for the next timeline: after the last entry's date (atEnd), or never.
enum class ReloadPolicy { atEnd, never };

constexpr std::string_view reloadPolicyName(ReloadPolicy policy) {
  return policy == ReloadPolicy::atEnd ? "atEnd" : "never";
}

template <TimelineEntry Entry>
struct Timeline {
  std::vector<Entry> entries;
  ReloadPolicy policy = ReloadPolicy::atEnd;
};

template <TimelineEntry Entry>
class TimelineProvider {
 public:
  using EntryType = Entry;
  using SnapshotCompletion = std::function<void(Entry)>;
  using TimelineCompletion = std::function<void(Timeline<Entry>)>;

  virtual ~TimelineProvider() = default;

  // An entry to show while nothing real is known yet; returned at once.
  virtual Entry placeholder(const TimelineProviderContext& context) = 0;
  // One entry for previews. The completion may never run (no answer for this request).
  virtual void getSnapshot(const TimelineProviderContext& context,
                           SnapshotCompletion completion) = 0;
  // The entries to show from now on. The completion may never run.
  virtual void getTimeline(const TimelineProviderContext& context,
                           TimelineCompletion completion) = 0;
};

}  // namespace tessary::widgetkit
