#include "ui/png_encoding.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <span>

namespace tessary::ui {
namespace {

// One libpng writer with its info block, destroyed together whichever way encoding ends.
class PngWriter {
 public:
  PngWriter()
      : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr)),
        info_(png_ ? png_create_info_struct(png_) : nullptr) {}
  ~PngWriter() {
    if (png_)
      png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Both halves were made.
  bool isReady() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_;
  png_infop info_;
};

void appendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + length);
}

// Premultiplied ARGB32 to straight RGBA bytes. Most of a widget is opaque, where the
// components are already straight and the divisions can be skipped.
void unpremultiplyRow(std::span<const std::uint32_t> pixels, std::uint8_t* out) {
  for (const std::uint32_t p : pixels) {
    const std::uint32_t a = p >> 24;
    if (a == 0xFF) {
      out[0] = static_cast<std::uint8_t>(p >> 16);
      out[1] = static_cast<std::uint8_t>(p >> 8);
      out[2] = static_cast<std::uint8_t>(p);
      out[3] = 0xFF;
    } else if (a == 0) {
      out[0] = out[1] = out[2] = out[3] = 0;
    } else {
      const auto unpremultiply = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      out[0] = unpremultiply((p >> 16) & 0xFF);
      out[1] = unpremultiply((p >> 8) & 0xFF);
      out[2] = unpremultiply(p & 0xFF);
      out[3] = static_cast<std::uint8_t>(a);
    }
    out += 4;
  }
}

}  // namespace

std::expected<std::vector<std::uint8_t>, RenderError> encodePng(const tessary::Image& image) {
  if (image.isEmpty())
    return std::unexpected(RenderError{"an empty picture has no PNG form"});
  const auto width = static_cast<std::size_t>(image.width());
  const auto height = static_cast<std::size_t>(image.height());
  // One straight-RGBA row at a time: a whole-picture copy costs more in page faults and
  // clearing than the conversion itself. Everything needing destruction is made before
  // setjmp, so a longjmp out of libpng skips no destructor.
  std::vector<std::uint8_t> row(width * 4);
  const std::span<const std::uint32_t> pixels = image.pixels();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(width * height);
  PngWriter writer;
  if (!writer.isReady())
    return std::unexpected(RenderError{"libpng could not start"});
  png_structp png = writer.png();
  if (setjmp(png_jmpbuf(png)))
    return std::unexpected(RenderError{"libpng failed to encode the picture"});
  png_set_write_fn(png, &bytes, appendPng, nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, writer.info(), static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, writer.info());
  for (std::size_t y = 0; y < height; ++y) {
    unpremultiplyRow(pixels.subspan(y * width, width), row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  return bytes;
}

}  // namespace tessary::ui
