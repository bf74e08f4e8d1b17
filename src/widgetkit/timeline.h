// What a widget hands its host: dated entries, timelines of them with a reload policy, and
// the provider contract through which the host asks for them.
//
//   class Provider : public TimelineProvider<MyEntry> { ... };
//   provider.getTimeline(context, [](TimelineAnswer<MyEntry> answer) {
//     if (!answer) showStale(answer.error()); else show(answer->entries);
//   });
//
// The host calls a provider from a thread of its own; a provider may answer on that thread
// before the call returns, or later on any thread, at most once per request. An answer is the
// timeline or why there is none, so a failure always travels with the request it belongs to.
#pragma once

#include <concepts>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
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

// A request's answer: the entry or timeline, or the failure that left none. A failure of kind
// signIn (nothing could be asked for the account) withdraws what is shown: the host shows the
// placeholder, as for a timeline with no entries.
template <TimelineEntry Entry>
using SnapshotAnswer = std::expected<Entry, Error>;
template <TimelineEntry Entry>
using TimelineAnswer = std::expected<Timeline<Entry>, Error>;

template <TimelineEntry Entry>
class TimelineProvider {
 public:
  using EntryType = Entry;
  using SnapshotCompletion = std::function<void(SnapshotAnswer<Entry>)>;
  using TimelineCompletion = std::function<void(TimelineAnswer<Entry>)>;

  virtual ~TimelineProvider() = default;

  // An entry to show while nothing real is known yet; returned at once.
  virtual Entry placeholder(const TimelineProviderContext& context) = 0;
  // One entry for previews, or why there is none. Each request is answered once; a completion
  // dropped unrun is a provider's fault, which the host reports as such.
  virtual void getSnapshot(const TimelineProviderContext& context,
                           SnapshotCompletion completion) = 0;
  // The entries to show from now on, or why there are none.
  virtual void getTimeline(const TimelineProviderContext& context,
                           TimelineCompletion completion) = 0;
};

}  // namespace tessary::widgetkit
