/*
 * Paints a small geometric picture from the bits of a seed and encodes it with libpng, and
 * separately assembles by hand a PNG whose compressed data expands enormously. For a picture,
 * drawAvatar turns the seed into a palette, a shape and an accent angle, evaluates signed
 * distances at each pixel centre and blends colours by coverage; makeAvatarPNG checks the size and
 * passes those pixels to the encoder. makeOversizedPNG uses neither: it writes Deflate codes
 * through BitWriter, wraps them as a zlib stream and frames that with appendChunk.
 */
#include "emulator/picture_maker.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tessary::emulator {
namespace {

// Channels are floats on the 0 to 255 scale, so two blends in a row keep their fractions and
// rounding happens once, in channel().
struct Colour {
  float r, g, b;
};

constexpr Colour fromHex(std::uint32_t hex) {
  return {static_cast<float>((hex >> 16) & 0xFF), static_cast<float>((hex >> 8) & 0xFF),
          static_cast<float>(hex & 0xFF)};
}

struct Palette {
  Colour background, mark, accent;
};

constexpr std::array<Palette, 8> kPalettes{{
    {fromHex(0x1D9BF0), fromHex(0xE8F5FE), fromHex(0x0B4F7C)},
    {fromHex(0xF4845F), fromHex(0xFFF1E6), fromHex(0x7A2E14)},
    {fromHex(0x6A4C93), fromHex(0xF1E3FF), fromHex(0xFFC857)},
    {fromHex(0x2A9D8F), fromHex(0xE9F5F3), fromHex(0x264653)},
    {fromHex(0xE9C46A), fromHex(0x264653), fromHex(0xFFFFFF)},
    {fromHex(0xE76F51), fromHex(0xFDF0D5), fromHex(0x3D405B)},
    {fromHex(0x8AB17D), fromHex(0x1B3A2F), fromHex(0xF7F7F2)},
    {fromHex(0x5E60CE), fromHex(0xE0E7FF), fromHex(0xFF8FAB)},
}};

float length(float x, float y) {
  return std::sqrt(x * x + y * y);
}

float roundedBox(float x, float y, float half, float radius) {
  const float qx = std::abs(x) - half + radius;
  const float qy = std::abs(y) - half + radius;
  return length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Signed distance, in picture units (the picture spans -1 to 1), of one of a few marks that
// read a little like an initial.
float markDistance(int shape, float x, float y) {
  switch (shape) {
    case 0:
      return length(x, y) - 0.48f;  // dot
    case 1:
      return std::abs(length(x, y) - 0.42f) - 0.11f;  // ring, an "O"
    case 2:
      return (std::abs(x) + std::abs(y) - 0.58f) / std::sqrt(2.0f);  // diamond
    case 3:
      return roundedBox(x, y, 0.44f, 0.14f);  // tile
    case 4: {                                 // a "b"-like stem and bowl
      // Scaling x by 2.8 squeezes the square into an upright bar about 0.39 wide and 1.1 tall
      // around x = -0.3; the division brings horizontal distances back to picture units.
      const float stem = roundedBox((x + 0.3f) * 2.8f, y * 1.0f, 0.55f, 0.1f) / 2.8f;
      const float bowl = std::abs(length(x, y - 0.18f) - 0.3f) - 0.1f;
      // The smaller of two signed distances describes the union of both shapes.
      return std::min(stem, bowl);
    }
    default: {  // two bars, an "H"/"=" like mark
      // Rows run downwards, so y + 0.22 centres this bar above the middle.
      const float top = roundedBox(x, (y + 0.22f) * 3.0f, 0.5f, 0.2f) / 3.0f;
      const float bottom = roundedBox(x, (y - 0.22f) * 3.0f, 0.5f, 0.2f) / 3.0f;
      return std::min(top, bottom);
    }
  }
}

std::uint8_t channel(float value) {
  // Clamping comes before the narrowing cast, which would otherwise wrap 256 to 0.
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0l, 255l));
}

}  // namespace

std::vector<std::uint8_t> drawAvatar(std::uint64_t seed, int size) {
  if (size <= 0)
    return {};
  // Separate parts of the seed drive each choice. For seed 0x2D0305 the palette is 5 (the low
  // three bits), the shape is 0x2D03 % 6 = 3, the tile, and the angle is 0x2D = 45 degrees, which
  // puts the accent at the lower right.
  const Palette& palette = kPalettes[seed % kPalettes.size()];
  const int shape = static_cast<int>((seed >> 8) % 6);
  const float angle = static_cast<float>((seed >> 16) % 360) * 3.14159265f / 180.0f;
  // The accent's centre sits 0.62 from the middle and its radius is 0.12, so it reaches 0.74 at
  // most and is not clipped by the picture's edge.
  const float accentX = 0.62f * std::cos(angle);
  const float accentY = 0.62f * std::sin(angle);
  const float pixel = 2.0f / static_cast<float>(size);

  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const float x = (static_cast<float>(column) + 0.5f) * pixel - 1.0f;
      const float y = (static_cast<float>(row) + 0.5f) * pixel - 1.0f;
      // Coverage from the signed distance gives one pixel of anti-aliasing at every size.
      const float mark = std::clamp(0.5f - markDistance(shape, x, y) / pixel, 0.0f, 1.0f);
      const float accent =
          std::clamp(0.5f - (length(x - accentX, y - accentY) - 0.12f) / pixel, 0.0f, 1.0f);
      Colour colour = palette.background;
      auto blend = [&colour](const Colour& over, float amount) {
        colour = {colour.r + (over.r - colour.r) * amount, colour.g + (over.g - colour.g) * amount,
                  colour.b + (over.b - colour.b) * amount};
      };
      blend(palette.mark, mark);
      // The accent goes on after the mark so that it covers it where they overlap, and at 0.9 a
      // tenth of the colour below shows through.
      blend(palette.accent, accent * 0.9f);
      std::uint8_t* out = &pixels[(static_cast<std::size_t>(row) * size + column) * 4];
      out[0] = channel(colour.r);
      out[1] = channel(colour.g);
      out[2] = channel(colour.b);
      out[3] = 255;
    }
  }
  return pixels;
}

std::expected<std::vector<std::uint8_t>, std::string> makeAvatarPNG(std::uint64_t seed, int size) {
  // Checked before drawing, so the encoder is not given an empty buffer and the pixels take at
  // most 4096 x 4096 x 4 bytes, 64 MiB.
  if (size < 1 || size > 4096)
    return std::unexpected("picture size out of range");
  const std::vector<std::uint8_t> pixels = drawAvatar(seed, size);

  // libpng expects the structure zeroed, above all its opaque pointer, with the version set before
  // any call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t byteCount = 0;
  // The first call only measures.
  if (!png_image_write_to_memory(&image, nullptr, &byteCount, 0, pixels.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected("PNG encoding failed: " + message);
  }
  std::vector<std::uint8_t> bytes(byteCount);
  // This pass takes byteCount as the buffer's capacity and sets it to the bytes written, hence the
  // resize below.
  if (!png_image_write_to_memory(&image, bytes.data(), &byteCount, 0, pixels.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected("PNG encoding failed: " + message);
  }
  bytes.resize(byteCount);
  png_image_free(&image);
  return bytes;
}

namespace {

// The register is inverted on entry and exit, so passing an earlier result as `crc` continues the
// same checksum.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
                 const std::vector<std::uint8_t>& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  // An index rather than a pointer, because the inserts may reallocate `out`. The checksum covers
  // the type and data but not the length before them.
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  appendBigEndian(out, crc32(out.data() + typeAt, out.size() - typeAt));
}

// Deflate bits go out least significant first; Huffman codes most significant first.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      // A zero used_ means that the last byte is full or none exists yet; unused high bits of the
      // final byte stay zero.
      if (used_ == 0)
        bytes_.push_back(0);
      bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << used_);
      used_ = (used_ + 1) % 8;
    }
  }
  void code(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i)
      bits((value >> i) & 1u, 1);
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  int used_ = 0;
};

}  // namespace

std::vector<std::uint8_t> makeOversizedPNG(std::uint32_t width, std::uint32_t height,
                                           std::size_t compressedBytes) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  appendBigEndian(header, width);
  appendBigEndian(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no interlace
  appendChunk(png, "IHDR", header);

  // One fixed-Huffman block: a literal zero, then copies of 258 zeros at distance 1, each
  // 13 bits. All-zero bytes are valid rows (filter 0, transparent black pixels).
  const std::size_t copies = std::max<std::size_t>(1, compressedBytes * 8 / 13);
  BitWriter deflate;
  deflate.bits(1, 1);     // last block
  deflate.bits(1, 2);     // fixed Huffman codes
  deflate.code(0x30, 8);  // literal 0
  for (std::size_t i = 0; i < copies; ++i) {
    deflate.code(0xC5, 8);  // length 258 (code 285)
    deflate.code(0, 5);     // distance 1
  }
  deflate.code(0, 7);  // end of block
  std::vector<std::uint8_t> data = {0x78, 0x01};
  const std::vector<std::uint8_t> body = deflate.take();
  data.insert(data.end(), body.begin(), body.end());
  const std::uint64_t inflated = 1 + 258 * static_cast<std::uint64_t>(copies);
  // Over zero bytes the low Adler sum stays 1 and the high sum grows by 1 per byte, so the
  // checksum follows from the length alone.
  appendBigEndian(data, static_cast<std::uint32_t>((inflated % 65521) << 16 | 1));  // Adler-32
  appendChunk(png, "IDAT", data);
  appendChunk(png, "IEND", {});
  return png;
}

}  // namespace tessary::emulator
