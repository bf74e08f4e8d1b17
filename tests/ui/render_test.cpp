/*
 * Renders small view trees to pixels and checks the picture itself: sampled colours, the size of
 * the encoded PNG, layout frames and tap targets. Tests that expect a picture go through
 * rendered(), which calls render() and records a test failure if that gives an error, and then
 * they read single pixels with pixelAt() or compare whole buffers. Positions are canvas points
 * while the buffer holds device pixels, so the scale given to pixelAt() has to match the one
 * rendered at. Text and soft edges are checked against thresholds, flat fills and repeated draws
 * exactly.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ui/renderer.h"
#include "ui/resample_cache.h"
#include "ui/view.h"

namespace tessary::ui {
namespace {

// Canvases at the host's widget sizes; the renderer itself knows none.
constexpr SizePoints kMediumWidgetSize{338, 158};
constexpr SizePoints kLargeWidgetSize{338, 354};

// The components are signed ints, so a difference such as red minus blue can go negative without
// wrapping.
struct Pixel {
  int red;
  int green;
  int blue;
  int alpha;
};

// The pixel at a point of the canvas (premultiplied components, as drawn).
Pixel pixelAt(const RenderResult& result, double x, double y, double scale = 2) {
  // Truncation picks the device pixel that holds the point: x 139.5 at scale 2 is column 279.
  // Nothing checks the range, so the point has to lie inside the canvas; an x equal to the canvas
  // width would already read the first pixel of the next row. Callers that render with default
  // options rely on the default scale there being 2 too.
  const int column = static_cast<int>(x * scale);
  const int row = static_cast<int>(y * scale);
  const std::uint32_t p =
      result.pixels.pixels()[static_cast<std::size_t>(row) * result.pixels.width() + column];
  // Alpha sits in the top byte, then red, green and blue: 0xFFFF0000 gives red 255, green 0, blue
  // 0, alpha 255.
  return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF), int(p >> 24)};
}

// Components above 250 allow for slight rounding, but alpha must be exactly 255, so a see-through
// pixel never counts as white.
bool isWhite(Pixel p) {
  return p.red > 250 && p.green > 250 && p.blue > 250 && p.alpha == 255;
}

RenderResult rendered(const View& view, SizePoints canvas = kMediumWidgetSize,
                      RenderOptions options = {}) {
  // A function that returns a value cannot use ASSERT, so a failed render is recorded with EXPECT
  // and the caller goes on with a default-made result.
  auto result = render(view, canvas, options);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
  return result ? std::move(*result) : RenderResult{};
}

// The cursor cairo passes back as its opaque closure: borrowed bytes and how many are already
// consumed. The vector has to outlive the decoding.
struct PngReader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

// Cairo's read callback has to deliver all the bytes asked for or report an error, so a request
// past the end fails instead of giving a short read.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  if (reader->at + length > reader->bytes->size())
    return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes->data() + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// The size is read back from the encoded file by a separate decoder rather than from the result.
// 338 by 158 points at scale 3 must give 1014 by 474 pixels.
TEST(Render, PngDecodesAtTheCanvasSizeTimesTheScale) {
  struct Case {
    const char* label;
    SizePoints canvas;
    double scale;
    int width;
    int height;
  };
  const Case cases[] = {
      {"medium at 2", kMediumWidgetSize, 2, 676, 316},
      {"large at 2", kLargeWidgetSize, 2, 676, 708},
      {"medium at 3", kMediumWidgetSize, 3, 1014, 474},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RenderResult result =
        rendered(Text::verbatim("Hello").padding(), c.canvas, {.scale = c.scale});
    auto png = result.encodePng();
    ASSERT_TRUE(png.has_value());
    PngReader reader{&*png};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(readPng, &reader);
    // On a decoding failure cairo returns a surface in an error state, not a null pointer, so the
    // status is checked before the size.
    ASSERT_EQ(cairo_surface_status(decoded), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(decoded), c.width);
    EXPECT_EQ(cairo_image_surface_get_height(decoded), c.height);
    cairo_surface_destroy(decoded);
  }
}

TEST(Render, BackgroundIsRoundedAndFollowsTheColourScheme) {
  // An empty view leaves only the widget's background to sample. At scale 2 the point 337.5, 157.5
  // is column 675, row 315, the last pixel of the 676 by 316 picture.
  const View empty = EmptyView();
  const RenderResult light = rendered(empty);
  EXPECT_EQ(pixelAt(light, 0, 0).alpha, 0);          // outside the rounded corner
  EXPECT_EQ(pixelAt(light, 337.5, 157.5).alpha, 0);  // the opposite corner
  EXPECT_TRUE(isWhite(pixelAt(light, 169, 79)));
  EXPECT_TRUE(isWhite(pixelAt(light, 169, 0.5)));  // the straight edge is filled
  const Pixel dark =
      pixelAt(rendered(empty, kMediumWidgetSize, {.colorScheme = ColorScheme::dark}), 169, 79);
  // This is a bound, not an exact shade: the background must be dark and opaque, whichever dark
  // colour it has.
  EXPECT_LT(dark.red, 40);
  EXPECT_EQ(dark.alpha, 255);
}

TEST(Render, EveryScriptLeavesInkInsideItsFrame) {
  struct Case {
    const char* label;
    const char* text;
    bool colour;  // drawn in colour rather than in the label's grey
  };
  const Case cases[] = {
      {"latin", "Hello", false},
      {"japanese", "今日は", false},
      {"arabic", "مرحبا", false},
      {"hebrew", "שלום", false},
      {"emoji in colour", "❤️", true},
      {"emoji with a skin tone", "👍🏽", true},
      {"flag", "🇯🇵", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RenderResult result = rendered(Text::verbatim(c.text).font(Font::title3));
    const std::vector<const LayoutNode*> texts = findAll(result.layout, ViewKind::text);
    ASSERT_EQ(texts.size(), 1u);
    const Rect frame = texts[0]->frame;
    EXPECT_GT(frame.width, 0);
    int ink = 0;
    int coloured = 0;
    // Half-point steps at the default scale of 2 move one device pixel at a time, so the whole
    // frame is covered.
    for (double y = frame.y; y < frame.y + frame.height; y += 0.5) {
      for (double x = frame.x; x < frame.x + frame.width; x += 0.5) {
        const Pixel p = pixelAt(result, x, y);
        if (!isWhite(p))
          ++ink;
        // A gap of more than 60 between components marks real colour; grey strokes keep theirs
        // close together and count as ink only.
        if (std::abs(p.red - p.blue) > 60 || std::abs(p.red - p.green) > 60)
          ++coloured;
      }
    }
    EXPECT_GT(ink, 20);
    // This holds in both directions: emoji need more than 20 coloured pixels, so one drawn as a
    // grey glyph fails, and plain scripts may have no more than 20.
    EXPECT_EQ(coloured > 20, c.colour);
  }
}

TEST(Render, RedactedTextIsDrawnAsBarsOfTheLineWidths) {
  const View text = Text::verbatim("This is a name").font(Font::body);
  const RenderResult plain = rendered(text);
  const RenderResult redacted = rendered(text.redacted(RedactionReason::placeholder));
  const LayoutNode* measured = findText(plain.layout, "This is a name");
  const LayoutNode* bar = findText(redacted.layout, "This is a name");
  ASSERT_NE(measured, nullptr);
  ASSERT_NE(bar, nullptr);
  // Redaction changes the drawing but not the layout, so both frames must be equal.
  EXPECT_EQ(bar->frame, measured->frame);
  ASSERT_EQ(bar->lineWidths().size(), 1u);

  const double middle = bar->frame.y + bar->frame.height / 2;
  // The bar ends where the measured line ends, so the points 3 to the left and 3 to the right of
  // this edge must be grey and background.
  const double right = bar->frame.x + bar->lineWidths()[0];
  const Pixel inside = pixelAt(redacted, right - 3, middle);
  EXPECT_FALSE(isWhite(inside));
  EXPECT_LE(std::abs(inside.red - inside.blue), 12);  // a neutral grey
  EXPECT_TRUE(isWhite(pixelAt(redacted, right + 3, middle)));
  // A bar is one flat colour: no glyph shapes inside it.
  const Pixel left = pixelAt(redacted, bar->frame.x + 6, middle);
  EXPECT_EQ(left.red, inside.red);
  EXPECT_EQ(left.green, inside.green);
}

TEST(Render, ShadowsAreSoftAndOffsetAndClippingRoundsCorners) {
  const tessary::Image red(4, 4, std::vector<std::uint32_t>(16, 0xFFFF0000u));
  // The clip comes before the shadow, so the shadow follows the rounded shape and is not cut off
  // by the clip itself.
  const View picture = Image::decoded(red)
                           .resizable()
                           .frame(60, 60)
                           .clipShape(RoundedRectangle(12))
                           .shadow(Color::rgba(0, 0, 0, 1), 4, 0, 4);
  const RenderResult result = rendered(picture);
  // The picture sits centred: 139...199 across, 49...109 down.
  const Pixel centre = pixelAt(result, 169, 79);
  EXPECT_EQ(centre.red, 255);
  EXPECT_EQ(centre.green, 0);
  // The clipped corner shows the shadow or background, not the red picture.
  const Pixel corner = pixelAt(result, 139.5, 49.5);
  // The sampled point is half a point in from the square's corner, about 16 points from the centre
  // of the 12 point rounding and so outside it. Pure red has green 0, so a high green shows that
  // the picture is absent there.
  EXPECT_GT(corner.green, 100);
  // Below the picture the shadow darkens the background, fading with distance.
  const Pixel near = pixelAt(result, 169, 111);
  const Pixel far = pixelAt(result, 169, 118);
  // The picture ends at y 109 and its shadow, moved down by 4, at 113 before softening. So 111
  // must be clearly dark, 118 lighter, and 130 white again.
  EXPECT_LT(near.red, 200);
  EXPECT_GT(far.red, near.red);
  EXPECT_TRUE(isWhite(pixelAt(result, 169, 130)));
  // The offset is downwards only: above the picture stays nearly clean.
  EXPECT_GT(pixelAt(result, 169, 47).red, near.red);
}

// Pictures drawn on whole device pixels reuse their last resampling: each draw must still
// show its own picture, and a repeat must match the first draw exactly.
TEST(Render, RepeatedPicturesShowTheirOwnPixels) {
  const tessary::Image red(4, 4, std::vector<std::uint32_t>(16, 0xFFFF0000u));
  const tessary::Image blue(4, 4, std::vector<std::uint32_t>(16, 0xFF0000FFu));
  auto picture = [](const tessary::Image& image, double side) {
    return Image::decoded(image)
        .resizable()
        .frame(side, side)
        .shadow(Color::rgba(0, 0, 0, 1), 4, 0, 4);
  };
  struct Case {
    const char* label;
    const tessary::Image* image;
    double side;
    int red;
    int blue;
  };
  // The order of the cases matters. Blue at the size red just used would come out red if a kept
  // resampling were matched by size alone, and red again must not show blue. A side of 60.25
  // points is 120.5 device pixels at scale 2, which falls off the pixel grid.
  const Case cases[] = {
      {"red", &red, 60, 255, 0},
      {"blue, same size", &blue, 60, 0, 255},
      {"red again", &red, 60, 255, 0},
      {"red, off the pixel grid", &red, 60.25, 255, 0},
      {"blue, another size", &blue, 40, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Pixel centre = pixelAt(rendered(picture(*c.image, c.side)), 169, 79);
    EXPECT_EQ(centre.red, c.red);
    EXPECT_EQ(centre.blue, c.blue);
  }
  const RenderResult first = rendered(picture(blue, 60));
  const RenderResult again = rendered(picture(blue, 60));
  // Whole buffers are compared, so edges and shadow have to repeat as well as the centre.
  EXPECT_TRUE(std::ranges::equal(first.pixels.pixels(), again.pixels.pixels()));
}

// A picture kept at the device size it is drawn at must draw as the full picture did there:
// same filter, same pixels. At a smaller scale it is resampled twice and stays close.
TEST(Render, AResampledPictureDrawsAsTheFullPictureAtItsSize) {
  std::vector<std::uint32_t> pixels(400 * 400);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 400; ++x) {
      // Fine stripes and a gradient: detail a careless downscale would alias.
      const std::uint32_t red = (x / 3) % 2 ? 0xFF : 0x20;
      // Runs from 0 in the first row to 255 in the last. Multiplying before dividing matters, as y
      // / 399 alone would be 0 for each row but the last.
      const auto green = static_cast<std::uint32_t>(y * 255 / 399);
      pixels[static_cast<std::size_t>(y) * 400 + x] = 0xFF000000u | red << 16 | green << 8 | 0x80;
    }
  }
  const tessary::Image full(400, 400, std::move(pixels));
  auto picture = [](const tessary::Image& image) {
    return Image::decoded(image)
        .resizable()
        .frame(60, 60)
        .clipShape(RoundedRectangle(12, RoundedCornerStyle::continuous))
        .shadow(Color::rgba(0, 0, 0, 0.5), 4, 0, 4);
  };
  // 60 points at scale 2 are 120 device pixels, the size this copy already has.
  const tessary::Image kept = resampled(full, 120, 120);
  ASSERT_EQ(kept.width(), 120);
  ASSERT_EQ(kept.height(), 120);
  const RenderResult fromFull = rendered(picture(full), kMediumWidgetSize, {.scale = 2});
  const RenderResult fromKept = rendered(picture(kept), kMediumWidgetSize, {.scale = 2});
  EXPECT_TRUE(std::ranges::equal(fromFull.pixels.pixels(), fromKept.pixels.pixels()));

  // At scale 1 the picture covers 60 device pixels: the full one goes from 400 to 60 in one step,
  // the kept one from 400 through 120 to 60.
  const RenderResult fullAtOne = rendered(picture(full), kMediumWidgetSize, {.scale = 1});
  const RenderResult keptAtOne = rendered(picture(kept), kMediumWidgetSize, {.scale = 1});
  const auto a = fullAtOne.pixels.pixels();
  const auto b = keptAtOne.pixels.pixels();
  ASSERT_EQ(a.size(), b.size());
  int largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int shift : {0, 8, 16, 24}) {
      // Keeps the largest gap over the four channels of each pixel. The casts to int come before
      // the subtraction so that it cannot wrap as an unsigned value would.
      largest =
          std::max(largest, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    }
  }
  EXPECT_LE(largest, 8);

  SCOPED_TRACE("sides that are not positive give the empty image");
  EXPECT_TRUE(resampled(full, 0, 120).isEmpty());
  EXPECT_TRUE(resampled(full, 120, -1).isEmpty());
  EXPECT_TRUE(resampled(tessary::Image(), 120, 120).isEmpty());
}

TEST(Render, ReportsTapTargetsAndRejectsBadScales) {
  const View view = VStack({Link("https://card", RoundedRectangle(12).frame(100, 40))})
                        .widgetURL("https://tweet");
  const RenderResult result = rendered(view, kLargeWidgetSize, {.scale = 3});
  EXPECT_EQ(result.widgetURL, "https://tweet");
  // Tap targets stay in canvas points whatever the scale: (338 - 100) / 2 = 119 and (354 - 40) / 2
  // = 157, although the picture is 338 * 3 = 1014 pixels wide.
  EXPECT_EQ(result.links, (std::vector<TapTarget>{{"https://card", {119, 157, 100, 40}}}));
  EXPECT_EQ(result.pixels.width(), 1014);

  // These call render() directly because rendered() would report the expected error as a failure.
  // At scale 1e6 the picture would be 338 million pixels wide.
  EXPECT_FALSE(render(view, kMediumWidgetSize, {.scale = 0}).has_value());
  EXPECT_FALSE(render(view, {0, 100}).has_value());
  EXPECT_FALSE(render(view, kMediumWidgetSize, {.scale = 1e6}).has_value());
}

TEST(Render, ThreadsRenderAtOnceWithTheSameResult) {
  const View view = VStack({Text::verbatim("Hello 今日は مرحبا ❤️").lineLimit(1),
                            Image::asset("Icon").resizable().frame(33, 33)})
                        .padding();
  const RenderResult reference = rendered(view);
  // Sized before the threads start and not resized afterwards, so the captured references stay
  // valid and each thread writes only its own element.
  std::vector<RenderResult> results(3);
  std::vector<std::thread> threads;
  for (RenderResult& result : results) {
    threads.emplace_back([&view, &result] { result = rendered(view); });
  }
  // Joining ends the writes before the results are read below.
  for (std::thread& thread : threads)
    thread.join();
  for (const RenderResult& result : results) {
    // Sizes are compared first because the three-iterator std::equal would read past the end of a
    // shorter reference.
    ASSERT_EQ(result.pixels.pixels().size(), reference.pixels.pixels().size());
    EXPECT_TRUE(std::equal(result.pixels.pixels().begin(), result.pixels.pixels().end(),
                           reference.pixels.pixels().begin()));
  }
}

}  // namespace
}  // namespace tessary::ui
