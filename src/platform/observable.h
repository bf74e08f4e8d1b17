// Observable objects: an object owns one will-change channel; each of its published
// properties emits on that channel before every assignment, then changes its value.
//
//   class Service : public tessary::ObservableObject {
//     tessary::Published<int> count{*this};
//   };
//   auto token = service.objectWillChange().subscribe([] { ... });
//   service.count = 3;            // observers run first, then the value changes
//
// Subscribing, unsubscribing and sending are thread-safe; observers are called on the
// sending thread without any lock held. Published<T> itself is not synchronised: the owner
// guards its reads and writes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "base/mutex.h"

namespace tessary {

class WillChangeChannel {
 public:
  using Observer = std::function<void()>;

  // Unsubscribes when destroyed.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<WillChangeChannel*> channel, std::uint64_t id);
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept = default;
    ~Subscription();

   private:
    std::weak_ptr<WillChangeChannel*> channel_;
    std::uint64_t id_ = 0;
  };

  WillChangeChannel();
  WillChangeChannel(const WillChangeChannel&) = delete;
  WillChangeChannel& operator=(const WillChangeChannel&) = delete;

  [[nodiscard]] Subscription subscribe(Observer observer);
  void send();
  std::uint64_t sentCount() const;

 private:
  friend class Subscription;
  void unsubscribe(std::uint64_t id);

  mutable Mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Observer>> observers_ GUARDED_BY(mutex_);
  std::uint64_t nextId_ GUARDED_BY(mutex_) = 1;
  std::uint64_t sent_ GUARDED_BY(mutex_) = 0;
  std::shared_ptr<WillChangeChannel*> self_;
};

class ObservableObject {
 public:
  WillChangeChannel& objectWillChange() { return willChange_; }

 protected:
  ObservableObject() = default;
  ~ObservableObject() = default;

 private:
  WillChangeChannel willChange_;
};

template <class T>
class Published {
 public:
  explicit Published(ObservableObject& owner, T initial = T{})
      : owner_(owner), value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  // Emits one will-change notification, then assigns.
  Published& operator=(T value) {
    owner_.objectWillChange().send();
    value_ = std::move(value);
    return *this;
  }

  // Assigns without a notification, for owners that guard the value with a lock of their
  // own: they send on objectWillChange() before taking it, so that observers never run
  // under it, then assign here.
  void assignAfterNotice(T value) { value_ = std::move(value); }

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

 private:
  ObservableObject& owner_;
  T value_;
};

}  // namespace tessary
