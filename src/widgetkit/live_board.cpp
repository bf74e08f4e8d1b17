#include "widgetkit/live_board.h"

namespace tessary::widgetkit {

void LiveBoard::publish(std::string kind, std::string status, std::uint64_t shown,
                        std::shared_ptr<const LivePictures> pictures) {
  {
    std::lock_guard lock(mutex_);
    status_ = status;
    events_.push_back({++sequence_, std::move(kind), std::move(status)});
    while (events_.size() > kEventsKept)
      events_.pop_front();
    if (pictures) {
      pictures_.emplace_back(shown, std::move(pictures));
      while (pictures_.size() > kPictureSetsKept)
        pictures_.pop_front();
    }
  }
  changed_.notify_all();
}

void LiveBoard::setPage(LivePageInfo page) {
  std::lock_guard lock(mutex_);
  page_ = std::move(page);
}

LivePageInfo LiveBoard::page() const {
  std::lock_guard lock(mutex_);
  return page_;
}

std::string LiveBoard::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::uint64_t LiveBoard::lastSequence() const {
  std::lock_guard lock(mutex_);
  return sequence_;
}

std::shared_ptr<const std::string> LiveBoard::picture(std::uint64_t shown,
                                                      std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [number, set] : pictures_) {
    if (number != shown)
      continue;
    if (auto found = set->find(name); found != set->end())
      return found->second;
  }
  return nullptr;
}

std::vector<LiveEvent> LiveBoard::eventsAfter(std::uint64_t after,
                                              std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  const std::uint64_t wakes = wakes_;
  changed_.wait_for(lock, limit, [&] { return closed_ || sequence_ > after || wakes_ != wakes; });
  if (closed_ || sequence_ <= after || events_.empty())
    return {};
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
    std::lock_guard lock(mutex_);
    ++wakes_;
  }
  changed_.notify_all();
}

void LiveBoard::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool LiveBoard::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace tessary::widgetkit
