#include "widgetkit/live_pictures.h"

namespace tessary::widgetkit {

void LivePictures::add(std::string name, Make make) {
  MutexLock lock(mutex_);
  slots_.insert_or_assign(std::move(name), Slot{std::move(make), nullptr, false});
}

std::shared_ptr<const std::string> LivePictures::picture(std::string_view name) const {
  // Held while making: two pages asking for the same picture at once draw it once.
  MutexLock lock(mutex_);
  const auto found = slots_.find(name);
  if (found == slots_.end())
    return nullptr;
  Slot& slot = found->second;
  if (!slot.tried) {
    slot.tried = true;
    if (std::optional<std::string> png = slot.make()) {
      slot.png = std::make_shared<const std::string>(std::move(*png));
      ++made_;
    }
    // What made it (a view tree and its pictures) is not needed again.
    slot.make = nullptr;
  }
  return slot.png;
}

std::size_t LivePictures::made() const {
  MutexLock lock(mutex_);
  return made_;
}

}  // namespace tessary::widgetkit
