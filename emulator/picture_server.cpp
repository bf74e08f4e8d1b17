/*
 * Turns a picture path into a finished reply, drawing each picture on demand and keeping its bytes
 * for later requests. reply() settles a failing status first, then has picture() parse the path,
 * ask the sample world for the seed and consult the cache; an empty result becomes 404. Faults are
 * applied last, to a copy, so a damaged picture never enters the cache.
 */
#include "emulator/picture_server.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "emulator/picture_maker.h"

namespace tessary::emulator {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

constexpr std::string_view kNotAPicture =
    "<!DOCTYPE html><html><head><title>Not Found</title></head>"
    "<body><p>The picture you asked for is not here.</p></body></html>";
constexpr std::uint32_t kBombSide = 100000;

struct PictureRequest {
  std::string userId;
  std::string key;
  int size = 0;
};

// "/profile_images/<id>/<key><suffix>.png", where the suffix names the rendition.
std::optional<PictureRequest> parsePicturePath(std::string_view path) {
  if (!path.starts_with(kPicturePrefix))
    return std::nullopt;
  path.remove_prefix(kPicturePrefix.size());
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos || !path.ends_with(".png"))
    return std::nullopt;
  PictureRequest request;
  request.userId = std::string(path.substr(0, slash));
  std::string_view name = path.substr(slash + 1);
  // Cannot run past the start: ".png" holds no slash, so the slash found above lies before these
  // four characters.
  name.remove_suffix(4);
  static constexpr std::pair<std::string_view, int> kRenditions[] = {
      {"_normal", kNormalPictureSize},
      {"_bigger", 73},
      {"_mini", 24},
      {"_200x200", 200},
      {"_400x400", 400},
  };
  request.size = kFullPictureSize;
  for (const auto& [suffix, size] : kRenditions) {
    if (name.ends_with(suffix)) {
      name.remove_suffix(suffix.size());
      request.size = size;
      break;
    }
  }
  request.key = std::string(name);
  return request;
}

}  // namespace

void PictureServer::reset() {
  MutexLock lock(mutex_);
  drawn_.clear();
}

std::string PictureServer::picture(std::string_view path, const SampleWorld& world) {
  auto wanted = parsePicturePath(path);
  if (!wanted)
    return {};
  // Asked before the cache, so a path the world does not know gets nothing even if that user's
  // picture has been drawn.
  const std::optional<std::uint64_t> seed = world.pictureSeed(wanted->userId, wanted->key);
  if (!seed)
    return {};
  const std::string cacheKey = wanted->userId + "/" + std::to_string(wanted->size);
  {
    MutexLock lock(mutex_);
    if (auto cached = drawn_.find(cacheKey); cached != drawn_.end())
      return cached->second;
  }
  // Drawn without the lock, so that other requests need not wait. Two threads may draw the same
  // picture at once; emplace keeps the first, and the same seed and size give the same bytes.
  auto png = makeAvatarPNG(*seed, wanted->size);
  if (!png)
    return {};
  std::string bytes(png->begin(), png->end());
  MutexLock lock(mutex_);
  drawn_.emplace(cacheKey, bytes);
  return bytes;
}

PictureReply PictureServer::reply(std::string_view path, const SampleWorld& world,
                                  const Fault& fault) {
  if (fault.status != 0)
    return {fault.status, errorBody(fault.status), std::string(kJsonType)};
  std::string bytes = picture(path, world);
  if (bytes.empty())
    return {404, errorBody(404), std::string(kJsonType)};
  if (fault.body != BodyFault::wrongKind)
    bytes = damagedBody(Endpoint::profileImages, std::move(bytes), fault.body);
  switch (fault.picture) {
    case PictureFault::none:
      break;
    case PictureFault::notAnImage:
      return {200, std::string(kNotAPicture), "text/html; charset=utf-8"};
    case PictureFault::truncated:
      // Adds to a truncated body fault: with both set, a quarter of the picture is left.
      bytes.resize(bytes.size() / 2);
      break;
    case PictureFault::enormousDimensions: {
      // The header claims 100000 x 100000 x 4 bytes, 40 GB of pixels, while the 64 KiB stream
      // inflates to roughly 10 MB.
      const auto bomb = makeOversizedPNG(kBombSide, kBombSide, 64 * 1024);
      bytes = std::string(bomb.begin(), bomb.end());
      break;
    }
  }
  return {200, std::move(bytes), "image/png"};
}

}  // namespace tessary::emulator
