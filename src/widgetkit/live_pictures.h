// The pictures of one shown entry for the live page, by "<family>-<scheme>"
// ("systemMedium-dark"): each one made (drawn and encoded, or read from the output folder) the
// first time a page asks for it, then kept with the set. A host with no page open makes none.
//
//   auto pictures = std::make_shared<LivePictures>();
//   pictures->add("systemMedium-light", [view] { return drawPng(view); });   // host thread
//   auto png = pictures->picture("systemMedium-light");                      // a page's thread
//
// Thread-safe. One picture is made at a time per set; a picture that could not be made is not
// tried again (the page shows its placeholder).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.h"

namespace tessary::widgetkit {

class LivePictures {
 public:
  // The picture's PNG bytes, or nothing (with a message of the maker's own) when it could
  // not be made.
  using Make = std::function<std::optional<std::string>()>;

  void add(std::string name, Make make);
  // Makes the picture on the first ask; null when the set has no such name or it could not
  // be made.
  std::shared_ptr<const std::string> picture(std::string_view name) const;
  // How many pictures were made so far, for tests and measurements.
  std::size_t made() const;

 private:
  struct Slot {
    Make make;
    std::shared_ptr<const std::string> png;
    bool tried = false;
  };
  mutable Mutex mutex_;
  mutable std::map<std::string, Slot, std::less<>> slots_ GUARDED_BY(mutex_);
  mutable std::size_t made_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tessary::widgetkit
