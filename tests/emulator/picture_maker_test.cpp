/*
 * Encodes avatars from a seed and size, then reads the PNG bytes back through libpng so the
 * decoded pixels can be compared with the raw drawing. The other tests pin that output depends on
 * the seed alone and that sizes out of range give an error instead of a picture.
 */
#include "emulator/picture_maker.h"

#include <gtest/gtest.h>
#include <png.h>

#include <set>
#include <vector>

namespace tessary::emulator {
namespace {

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// A failure at either read stage leaves width and height at 0, which the size expectations then
// report.
Decoded decodePNG(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded decoded;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return decoded;
  // The format must be set before PNG_IMAGE_SIZE, which derives its byte count from it: four per
  // pixel here.
  image.format = PNG_FORMAT_RGBA;
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) {
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
  }
  png_image_free(&image);
  return decoded;
}

TEST(PictureMakerTest, EncodesDecodablePicturesOfTheAskedSize) {
  for (int size : {kNormalPictureSize, kFullPictureSize, 1}) {
    SCOPED_TRACE(size);
    auto png = makeAvatarPNG(12345, size);
    ASSERT_TRUE(png.has_value()) << png.error();
    const Decoded decoded = decodePNG(*png);
    EXPECT_EQ(decoded.width, size);
    EXPECT_EQ(decoded.height, size);
    EXPECT_EQ(decoded.rgba, drawAvatar(12345, size));
  }
}

TEST(PictureMakerTest, SameSeedSameBytesAndSeedsLookDifferent) {
  EXPECT_EQ(makeAvatarPNG(7, 48), makeAvatarPNG(7, 48));
  std::set<std::vector<std::uint8_t>> distinct;
  for (std::uint64_t seed = 0; seed < 24; ++seed)
    distinct.insert(drawAvatar(seed * 0x9E3779B97F4A7C15ull, 48));
  EXPECT_EQ(distinct.size(), 24u);
}

TEST(PictureMakerTest, RefusesSizesOutOfRange) {
  for (int size : {0, -3, 5000}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(makeAvatarPNG(1, size).has_value());
  }
}

}  // namespace
}  // namespace tessary::emulator
