/*
 * Feeds decodeImage with pictures encoded in the test itself and checks both the pixels it returns
 * and the inputs it refuses. The encode helper makes valid PNG or JPEG bytes, and withPngSize and
 * withJpegSize then falsify only the size these claim, so that a refusal can be traced to the
 * limits. The remaining tests cover colour conversion, JPEG opacity and decoding from several
 * threads.
 */
#include "platform/image_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace tessary {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Encodes pixels with gdk-pixbuf's own savers ("png", "jpeg"), so fixtures are made in-test.
std::string encode(int width, int height, const std::vector<Rgba>& pixels, const char* type) {
  // JPEG has no alpha channel, so its pixbuf has three channels and the copy loop below leaves out
  // the fourth byte of each pixel.
  const bool alpha = std::string(type) == "png";
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  // Rows may be padded, so the start of a row must be computed from the stride and not from width
  // times channels.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  guchar* data = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba& p = pixels[static_cast<std::size_t>(y * width + x)];
      for (int c = 0; c < channels; ++c)
        data[y * stride + x * channels + c] = p[c];
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // The last nullptr ends the variable list of encoder options, which is empty here.
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr);
  g_object_unref(pixbuf);
  EXPECT_TRUE(saved);
  g_clear_error(&error);
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    crc ^= static_cast<std::uint8_t>(ch);
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied only when the bit shifted out is 1.
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string bigEndian(std::uint32_t value) {
  // PNG stores its integers with the highest byte first: 100000 is 0x000186A0 and becomes 00 01 86
  // A0.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// Rewrites the size in a PNG's IHDR chunk (always the first chunk) and its checksum, so the
// header is valid and only the claimed size is wrong.
std::string withPngSize(std::string png, std::uint32_t width, std::uint32_t height) {
  // The signature takes 8 bytes, the chunk length 4 and the type 4, so the width starts at byte 16
  // and the height at byte 20.
  png.replace(16, 8, bigEndian(width) + bigEndian(height));
  // The checksum covers the 4 type bytes and 13 data bytes, 12 to 28, and is stored right after
  // them at 29. It must be computed after the new size is in place.
  png.replace(29, 4, bigEndian(crc32(std::string_view(png).substr(12, 17))));
  return png;
}

// Rewrites the frame size in a JPEG's SOF0 segment.
std::string withJpegSize(std::string jpeg, std::uint16_t width, std::uint16_t height) {
  // Starts after the two-byte start marker. From the segment's marker, two length bytes and one
  // precision byte come before the height at i + 5 and the width at i + 7; the bound keeps i + 8
  // inside the data.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (static_cast<std::uint8_t>(jpeg[i]) == 0xFF &&
        static_cast<std::uint8_t>(jpeg[i + 1]) == 0xC0) {
      jpeg[i + 5] = static_cast<char>(height >> 8);
      jpeg[i + 6] = static_cast<char>(height);
      jpeg[i + 7] = static_cast<char>(width >> 8);
      jpeg[i + 8] = static_cast<char>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no SOF0 segment";
  return jpeg;
}

TEST(DecodeImage, GivesPremultipliedArgb32) {
  const std::vector<Rgba> pixels{
      {255, 0, 0, 255}, {0, 255, 0, 128}, {10, 20, 30, 0}, {200, 100, 50, 51}};
  auto image = decodeImage(encode(2, 2, pixels, "png"));
  ASSERT_TRUE(image.has_value()) << image.error().message();
  EXPECT_EQ(image->width(), 2);
  EXPECT_EQ(image->height(), 2);
  // Each colour is scaled by alpha / 255. In the last pixel 51 / 255 is 0.2, so 200, 100, 50
  // become 40, 20, 10, which is 0x28140A under alpha 0x33. With alpha 0 the colour vanishes
  // altogether.
  const std::vector<std::uint32_t> expected{0xFFFF0000u, 0x80008000u, 0x00000000u, 0x3328140Au};
  EXPECT_EQ(std::vector<std::uint32_t>(image->pixels().begin(), image->pixels().end()), expected);
}

TEST(DecodeImage, DecodesJpegAsOpaque) {
  const std::vector<Rgba> pixels(16 * 8, Rgba{40, 120, 200, 255});
  auto image = decodeImage(encode(16, 8, pixels, "jpeg"));
  ASSERT_TRUE(image.has_value()) << image.error().message();
  EXPECT_EQ(image->width(), 16);
  EXPECT_EQ(image->height(), 8);
  // Only alpha is compared, because JPEG is lossy and the colours may come back slightly changed.
  for (const std::uint32_t pixel : image->pixels())
    ASSERT_EQ(pixel >> 24, 0xFFu);
}

TEST(DecodeImage, RefusesWhatIsNotAWholePictureOfAcceptableSize) {
  const std::string png = encode(64, 64, std::vector<Rgba>(64 * 64, Rgba{1, 2, 3, 255}), "png");
  const std::string jpeg = encode(64, 64, std::vector<Rgba>(64 * 64, Rgba{9, 8, 7, 255}), "jpeg");
  struct Case {
    const char* label;
    std::string bytes;
    ImageDecodeLimits limits;
    std::string reason = "";  // part of the message, where it matters
  };
  // A PNG ends with an empty 12-byte IEND chunk, so cutting 12 bytes keeps all the pixel data and
  // removes just the end mark. At four bytes a pixel, 65500x65500 would need about 17 GB, whereas
  // 100000x1 needs only 400 kB and so has to be refused for its width alone. The last case is a
  // valid 64-pixel-wide picture against a limit of 32.
  const Case cases[] = {
      {"empty", "", {}},
      {"not a picture", "<html>not found</html>", {}},
      {"unknown signature before valid PNG bytes", "xx" + png, {}},
      {"truncated PNG", png.substr(0, png.size() / 2), {}},
      {"PNG without its end", png.substr(0, png.size() - 12), {}},
      {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2), {}},
      {"PNG claiming 65500x65500", withPngSize(png, 65500, 65500), {}, "larger than"},
      {"PNG claiming 100000x1", withPngSize(png, 100000, 1), {}, "larger than"},
      {"JPEG claiming 65500x65500", withJpegSize(jpeg, 65500, 65500), {}, "larger than"},
      {"wider than a caller's limit", png, {.maxWidth = 32, .maxHeight = 4096}, "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto image = decodeImage(c.bytes, c.limits);
    EXPECT_FALSE(image.has_value());
    if (!image) {
      EXPECT_FALSE(image.error().message().empty());
      EXPECT_NE(image.error().message().find(c.reason), std::string::npos)
          << image.error().message();
    }
  }
}

TEST(DecodeImage, DecodesOnManyThreadsAtOnce) {
  const std::string png = encode(8, 8, std::vector<Rgba>(64, Rgba{0, 0, 255, 255}), "png");
  std::vector<std::thread> threads;
  // Each thread writes its own bool in a plain array. A std::vector<bool> packs its elements into
  // shared bytes, so the same writes would race.
  std::array<bool, 4> decoded{};
  for (std::size_t t = 0; t < decoded.size(); ++t) {
    threads.emplace_back([&, t] {
      bool all = true;
      for (int i = 0; i < 20; ++i)
        all = all && decodeImage(png).has_value();
      decoded[t] = all;
    });
  }
  for (auto& thread : threads)
    thread.join();
  for (const bool ok : decoded)
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace tessary
