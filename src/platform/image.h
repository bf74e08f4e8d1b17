// A decoded picture, ready to draw: Cairo's ARGB32 layout (premultiplied alpha, native
// endianness, one uint32_t per pixel, rows of exactly width pixels).
//
//   tessary::Image empty;                     // draws nothing
//   if (!picture.isEmpty()) draw(picture.pixels(), picture.width(), picture.height());
//
// Images are immutable values; copies share the pixels and may be read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tessary {

class Image {
 public:
  // The empty image: no pixels, 0 by 0.
  Image() = default;
  // pixels.size() must be width * height.
  Image(int width, int height, std::vector<std::uint32_t> pixels);

  int width() const { return width_; }
  int height() const { return height_; }
  bool isEmpty() const { return width_ == 0 || height_ == 0; }
  std::span<const std::uint32_t> pixels() const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<const std::vector<std::uint32_t>> pixels_;
};

}  // namespace tessary
