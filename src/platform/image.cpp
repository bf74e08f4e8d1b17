/*
 * Holds the pixels behind a shared pointer to a const vector, so copying an image copies no
 * pixels.
 */
#include "platform/image.h"

#include <cassert>

namespace tessary {

Image::Image(int width, int height, std::vector<std::uint32_t> pixels)
    : width_(width),
      height_(height),
      pixels_(std::make_shared<const std::vector<std::uint32_t>>(std::move(pixels))) {
  assert(width >= 0 && height >= 0);
  // Widened before multiplying: 50000 by 50000 would overflow a 32-bit int.
  assert(pixels_->size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

std::span<const std::uint32_t> Image::pixels() const {
  if (!pixels_)
    return {};
  return {pixels_->data(), pixels_->size()};
}

}  // namespace tessary
