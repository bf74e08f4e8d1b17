// The profile pictures the sample's statuses point at: "/profile_images/<id>/<key><suffix>.png",
// drawn once per user and rendition and kept, and served damaged when a fault says so.
//
//   PictureServer pictures;
//   const PictureReply reply = pictures.reply(request.path, world, fault);
//
// Thread-safe; draws outside its lock.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "emulator/fault_injection.h"
#include "emulator/sample_world.h"

namespace tessary::emulator {

struct PictureReply {
  int status = 200;
  std::string body;
  std::string contentType;
};

class PictureServer {
 public:
  // Forgets the pictures drawn (a world reset gives its users new ones).
  void reset();
  PictureReply reply(std::string_view path, const SampleWorld& world, const Fault& fault);

 private:
  // The picture's PNG bytes; empty when the path names no picture of the world.
  std::string picture(std::string_view path, const SampleWorld& world);

  Mutex mutex_;
  std::map<std::string, std::string> drawn_ GUARDED_BY(mutex_);
};

}  // namespace tessary::emulator
