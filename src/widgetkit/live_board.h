// What the host shows right now, for the live page: the status of the shown entry (as JSON
// text), the pictures of that entry (made when a page asks for them), and the events that
// announced each change.
//
//   board.publish("entry", statusText, pictures);          // host thread
//   auto events = board.eventsAfter(seen, 20s, stopFlag);   // a page connection's thread
//
// Thread-safe. close() wakes every waiting reader and makes later waits return at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "widgetkit/live_page.h"
#include "widgetkit/live_pictures.h"

namespace tessary::widgetkit {

struct LiveEvent {
  std::uint64_t sequence = 0;
  std::string kind;  // "entry", "timeline", "failure", "reloading"
  std::string data;  // the status as it was after the change
};

class LiveBoard {
 public:
  // The status after a change of `kind`; `shown` numbers the pictures, which replace the
  // previous ones when given (a few previous sets stay reachable for pages still loading them).
  void publish(std::string kind, std::string status, std::uint64_t shown = 0,
               std::shared_ptr<const LivePictures> pictures = nullptr);

  // The widget's name and the families it shows, set by the host when it starts.
  void setPage(LivePageInfo page);
  LivePageInfo page() const;

  std::string status() const;
  std::uint64_t lastSequence() const;
  // The picture of the entry shown as `shown`, made now when no page asked for it before
  // (outside the board's lock: events and status go on meanwhile).
  std::shared_ptr<const std::string> picture(std::uint64_t shown, std::string_view name) const;

  // Events after `after`, waiting up to `limit` for one; empty on time-out, on a wake() or
  // once closed. A reader that fell further behind than the events kept gets the latest one
  // only.
  std::vector<LiveEvent> eventsAfter(std::uint64_t after, std::chrono::milliseconds limit) const;
  // The same, ending at once on any wake() since wakes() gave `wakesSeen`: a reader that looks
  // at something else between its waits misses no wake() given meanwhile.
  std::vector<LiveEvent> eventsAfter(std::uint64_t after, std::chrono::milliseconds limit,
                                     std::uint64_t wakesSeen) const;
  std::uint64_t wakes() const;
  // Ends the waits under way with nothing new, so that a reader waiting long for news can
  // look at something else that changed.
  void wake();

  void close();
  bool closed() const;

 private:
  static constexpr std::size_t kEventsKept = 16;
  static constexpr std::size_t kPictureSetsKept = 3;

  mutable Mutex mutex_;
  mutable CondVar changed_;
  std::string status_ GUARDED_BY(mutex_) = "null";
  LivePageInfo page_ GUARDED_BY(mutex_){"Widget", {}};
  std::deque<LiveEvent> events_ GUARDED_BY(mutex_);
  std::uint64_t sequence_ GUARDED_BY(mutex_) = 0;
  std::deque<std::pair<std::uint64_t, std::shared_ptr<const LivePictures>>> pictures_
      GUARDED_BY(mutex_);
  std::uint64_t wakes_ GUARDED_BY(mutex_) = 0;
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace tessary::widgetkit
