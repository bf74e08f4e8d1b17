/*
 * Fetches bytes through a replaceable function and decodes them, checking the scheme first so that
 * a refused address never reaches that function.
 */
#include "widget/picture_reader.h"

#include <memory>

#include "base/mutex.h"
#include "base/web_scheme.h"
#include "platform/image_decoder.h"
#include "platform/web.h"

namespace tessary {

PictureReader PictureReader::overWeb(std::chrono::milliseconds timeLimit) {
  struct SharedReader {
    Mutex mutex;
    WebReader reader GUARDED_BY(mutex);
  };
  // Copying a std::function copies its captures, so the mutex and reader sit behind a shared
  // pointer: every copy locks the same mutex and uses the same reader.
  auto shared = std::make_shared<SharedReader>();
  return PictureReader(
      [shared, timeLimit](const std::string& address) -> std::optional<std::string> {
        MutexLock lock(shared->mutex);
        auto bytes = shared->reader.read(address, {.timeLimit = timeLimit});
        if (!bytes)
          return std::nullopt;
        return std::move(*bytes);
      });
}

Image PictureReader::read(const std::string& address) const {
  // Addresses come from API replies; a file: or other local address is never opened.
  if (!hasWebScheme(address))
    return Image{};
  std::optional<std::string> bytes = readBytes_(address);
  if (!bytes)
    return Image{};
  auto image = decodeImage(*bytes);
  return image ? *image : Image{};
}

}  // namespace tessary
