// Decodes picture bytes (PNG, JPEG, GIF, WebP when its loader is installed) into an Image,
// refusing oversized dimensions before any pixel memory is taken.
//
//   auto image = tessary::decodeImage(bytes);   // bytes from WebReader::read
//   tessary::Image picture = image ? *image : tessary::Image{};
//
// Thread-safe: any number of threads may decode at once.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/files.h"
#include "platform/image.h"

namespace tessary {

struct ImageDecodeError {
  std::string detail;  // short, one line

  const std::string& message() const { return detail; }
};

// The most bytes a picture file may hold: a profile picture is a few hundred kilobytes, and a
// picture of the largest size decoded (4096x4096) compresses well below it.
inline constexpr ReadBound kPictureBound{"a picture", 16u << 20};

struct ImageDecodeLimits {
  int maxWidth = 4096;
  int maxHeight = 4096;
};

// The format is chosen from the bytes' own signature, never from an address or a header;
// bytes of no known format, a decoder error (a truncated file included) or a picture wider
// or taller than the limits fail.
std::expected<Image, ImageDecodeError> decodeImage(std::string_view bytes,
                                                   ImageDecodeLimits limits = {});

}  // namespace tessary
