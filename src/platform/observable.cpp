/*
 * Keeps observers in a map under a mutex and calls them from a copied list with the mutex
 * released, so an observer may itself subscribe, unsubscribe or send.
 */
#include "platform/observable.h"

#include <vector>

namespace tessary {

WillChangeChannel::WillChangeChannel() : self_(std::make_shared<WillChangeChannel*>(this)) {}

WillChangeChannel::Subscription::Subscription(std::weak_ptr<WillChangeChannel*> channel,
                                              std::uint64_t id)
    : channel_(std::move(channel)), id_(id) {}

WillChangeChannel::Subscription::~Subscription() {
  // A default-made or moved-from token, or one that outlived its channel, locks nothing here and
  // does nothing.
  if (auto channel = channel_.lock())
    (*channel)->unsubscribe(id_);
}

WillChangeChannel::Subscription WillChangeChannel::subscribe(Observer observer) {
  MutexLock lock(mutex_);
  const auto id = nextId_++;
  observers_.emplace(id, std::make_shared<Observer>(std::move(observer)));
  return Subscription(self_, id);
}

void WillChangeChannel::unsubscribe(std::uint64_t id) {
  MutexLock lock(mutex_);
  observers_.erase(id);
}

void WillChangeChannel::send() {
  // Shared ownership keeps an observer alive if it is unsubscribed mid-send; one already copied
  // here still runs this time.
  std::vector<std::shared_ptr<Observer>> snapshot;
  {
    MutexLock lock(mutex_);
    ++sent_;
    snapshot.reserve(observers_.size());
    for (auto& [id, observer] : observers_)
      snapshot.push_back(observer);
  }
  for (auto& observer : snapshot)
    (*observer)();
}

std::uint64_t WillChangeChannel::sentCount() const {
  MutexLock lock(mutex_);
  return sent_;
}

}  // namespace tessary
