// Pictures in every format the decoder takes whose headers claim enormous dimensions: each is
// refused by its claimed size before pixel memory is taken.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

#include "emulator/picture_maker.h"
#include "platform/image_decoder.h"

namespace tessary {
namespace {

// A GIF of one frame with a two-colour table whose screen and frame claim width x height, and
// whose LZW data ends at once (a clear code, then the end code).
std::string oversizedGIF(unsigned width, unsigned height, unsigned frameWidth = 0,
                         unsigned frameHeight = 0) {
  if (frameWidth == 0)
    frameWidth = width;
  if (frameHeight == 0)
    frameHeight = height;
  auto le16 = [](unsigned value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
  };
  std::string gif = "GIF89a" + le16(width) + le16(height);
  gif += std::string("\x80\x00\x00", 3);              // global table of 2 colours
  gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);  // black, white
  gif += "\x2C" + le16(0) + le16(0) + le16(frameWidth) + le16(frameHeight);
  gif += std::string("\x00\x02\x01\x2C\x00\x3B", 6);  // no local table, LZW, trailer
  return gif;
}

// A real small JPEG from the system's encoder, with its frame header rewritten to claim
// width x height.
std::string oversizedJPEG(unsigned width, unsigned height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8);
  gdk_pixbuf_fill(pixbuf, 0x336699FF);
  gchar* buffer = nullptr;
  gsize size = 0;
  const gboolean saved =
      gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved)
    return {};
  std::string jpeg(buffer, size);
  g_free(buffer);
  const auto frame = jpeg.find("\xFF\xC0");
  if (frame == std::string::npos || frame + 9 > jpeg.size())
    return {};
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xFF);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

TEST(DecoderBombs, EnormousDimensionsAreRefusedInEveryFormat) {
  const auto png = emulator::makeOversizedPNG(100000, 100000, 4096);
  struct Case {
    const char* label;
    std::string bytes;
  };
  const Case cases[] = {
      {"png 100000 x 100000", std::string(png.begin(), png.end())},
      {"gif 65535 x 65535", oversizedGIF(65535, 65535)},
      {"gif 65535 x 1", oversizedGIF(65535, 1)},
      {"jpeg 65000 x 65000", oversizedJPEG(65000, 65000)},
      {"jpeg 5000 x 8", oversizedJPEG(5000, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_FALSE(c.bytes.empty());
    const auto decoded = decodeImage(c.bytes);
    ASSERT_FALSE(decoded) << decoded->width() << "x" << decoded->height();
    EXPECT_EQ(decoded.error().message(), "picture larger than 4096x4096");
  }
  // The same GIF and JPEG at sizes within the limits do decode, so the refusals above are
  // the size check's.
  EXPECT_TRUE(decodeImage(oversizedGIF(16, 16)));
  EXPECT_TRUE(decodeImage(oversizedJPEG(8, 8)));
}

// The GIF loader checked only the logical screen against the limits and then allocated each
// frame at its own size: an 8000 x 8000 frame in a 16 x 16 screen took 64 MB, a 20000 x 20000
// one 400 MB, whatever the limits said.
TEST(DecoderBombs, GifFrameLargerThanItsSmallScreenIsRefusedByItsSize) {
  struct Case {
    const char* label;
    unsigned frameWidth;
    unsigned frameHeight;
    bool refused;
  };
  const Case cases[] = {
      {"8000 x 8000 frame", 8000, 8000, true},
      {"20000 x 20000 frame", 20000, 20000, true},
      {"wide frame", 4097, 1, true},
      {"tall frame", 1, 4097, true},
      {"100 x 100 frame, within the limits", 100, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto decoded = decodeImage(oversizedGIF(16, 16, c.frameWidth, c.frameHeight));
    if (c.refused) {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().message(), "picture larger than 4096x4096");
    } else {
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_EQ(decoded->width(), 16);
    }
  }
  // A later frame is checked too, after an extension block and a first, small frame.
  std::string twoFrames = oversizedGIF(16, 16, 8, 8);
  twoFrames.pop_back();                                             // the trailer
  twoFrames += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // graphic control
  twoFrames += std::string("\x2C\x00\x00\x00\x00\x40\x1F\x40\x1F\x00", 10);
  twoFrames += std::string("\x02\x01\x2C\x00\x3B", 5);
  const auto decoded = decodeImage(twoFrames);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message(), "picture larger than 4096x4096");
}

}  // namespace
}  // namespace tessary
