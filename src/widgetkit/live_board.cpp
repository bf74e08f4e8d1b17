/*
 * Keeps the latest status, a short run of events and the last few picture sets behind one mutex,
 * and lets other threads wait for what comes next. publish numbers each event, and a reader hands
 * the last number it saw back to eventsAfter to get the later ones. What can end a wait changes
 * under the mutex, and the notification follows once it is released.
 */
#include "widgetkit/live_board.h"

namespace tessary::widgetkit {

void LiveBoard::publish(std::string kind, std::string status, std::uint64_t shown,
                        std::shared_ptr<const LivePictures> pictures) {
  {
    MutexLock lock(mutex_);
    status_ = status;
    // The copy into status_ comes first because this line moves the string away. Numbers start at
    // 1, so a reader passing 0 has seen none.
    events_.push_back({++sequence_, std::move(kind), std::move(status)});
    while (events_.size() > kEventsKept)
      events_.pop_front();
    if (pictures) {
      pictures_.emplace_back(shown, std::move(pictures));
      while (pictures_.size() > kPictureSetsKept)
        pictures_.pop_front();
    }
  }
  changed_.notifyAll();
}

void LiveBoard::setPage(LivePageInfo page) {
  MutexLock lock(mutex_);
  page_ = std::move(page);
}

LivePageInfo LiveBoard::page() const {
  MutexLock lock(mutex_);
  return page_;
}

std::string LiveBoard::status() const {
  MutexLock lock(mutex_);
  return status_;
}

std::uint64_t LiveBoard::lastSequence() const {
  MutexLock lock(mutex_);
  return sequence_;
}

std::shared_ptr<const std::string> LiveBoard::picture(std::uint64_t shown,
                                                      std::string_view name) const {
  std::shared_ptr<const LivePictures> set;
  {
    MutexLock lock(mutex_);
    for (const auto& [number, pictures] : pictures_) {
      if (number == shown)
        set = pictures;
    }
  }
  // The shared pointer keeps the set alive here even if publish drops it meanwhile.
  return set ? set->picture(name) : nullptr;
}

std::vector<LiveEvent> LiveBoard::eventsAfter(std::uint64_t after,
                                              std::chrono::milliseconds limit) const {
  return eventsAfter(after, limit, wakes());
}

std::uint64_t LiveBoard::wakes() const {
  MutexLock lock(mutex_);
  return wakes_;
}

std::vector<LiveEvent> LiveBoard::eventsAfter(std::uint64_t after, std::chrono::milliseconds limit,
                                              std::uint64_t wakesSeen) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MutexLock lock(mutex_);
  // Rechecked after each wake-up, as it may be spurious; the deadline is fixed beforehand, so
  // waiting again does not lengthen the limit.
  while (!closed_ && sequence_ <= after && wakes_ == wakesSeen) {
    if (!changed_.waitUntil(mutex_, deadline))
      break;
  }
  if (closed_ || sequence_ <= after || events_.empty())
    return {};
  // With events 5 to 20 kept, a reader at 4 gets all sixteen, while one at 3 has missed event 4
  // and gets just 20.
  if (events_.front().sequence > after + 1)
    return {events_.back()};
  std::vector<LiveEvent> found;
  for (const LiveEvent& event : events_) {
    if (event.sequence > after)
      found.push_back(event);
  }
  return found;
}

void LiveBoard::wake() {
  {
    MutexLock lock(mutex_);
    ++wakes_;
  }
  changed_.notifyAll();
}

void LiveBoard::close() {
  {
    MutexLock lock(mutex_);
    closed_ = true;
  }
  changed_.notifyAll();
}

bool LiveBoard::closed() const {
  MutexLock lock(mutex_);
  return closed_;
}

}  // namespace tessary::widgetkit
