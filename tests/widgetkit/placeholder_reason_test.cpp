/*
 * Checks where and how drawPlaceholderReason puts a text panel on a placeholder, and which part of
 * a laid-out view legibleBounds reports. The drawing tests paint a grey Canvas, draw one note on
 * it, then compare the returned lines, panel and colours with the size, the reserved strip and, in
 * two tests, the pixels. Notes and sizes are in points while pixels are read in device units, so
 * kScale converts between them. Each drawing gets its own Canvas, since the checks rely on
 * untouched grey around or instead of the panel.
 */
#include "widgetkit/placeholder_reason.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/layout.h"
#include "ui/view.h"

namespace tessary::widgetkit {
namespace {

constexpr SizePoints kSmall{158, 158};
constexpr SizePoints kMedium{338, 158};
constexpr SizePoints kLarge{338, 354};
constexpr double kScale = 2;
// Height in points kept free at the bottom edge. On the medium size a panel must therefore end at
// or above 158 - 56 = 102.
constexpr double kButtonReserve = 56;

const std::string kSignedOut = "Nobody is signed in: `tessaryctl login` signs in.";
const std::string kRefused = "The service refused the sign-in (HTTP 401): run `tessaryctl login`";

// Lets wrapped lines be compared with their source wherever the breaks fall: a space dropped at a
// break doesn't matter, but a lost, repeated or reordered letter still does. Only the space
// character is removed.
std::string withoutSpaces(const std::string& text) {
  std::string kept;
  for (char c : text)
    if (c != ' ')
      kept += c;
  return kept;
}

// Relative luminance as WCAG defines it, from channels in 0..1. The weights add up to 1, so black
// gives 0 and white gives 1, the scale the contrast ratio below needs.
double luminance(double red, double green, double blue) {
  auto linear = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

// A canvas the grey of the placeholder's redacted bars, drawn at the windows' scale.
struct Canvas {
  // The initialisers run in the order the members are declared, so width and height must stay
  // declared before surface, and surface before cr. A 338 by 158 point size gives a 676 by 316
  // pixel surface.
  explicit Canvas(SizePoints size)
      : width(static_cast<int>(size.width * kScale)),
        height(static_cast<int>(size.height * kScale)),
        surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
        cr(cairo_create(surface)) {
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    // From here on drawing coordinates are points, while luminanceAt still takes device pixels.
    cairo_scale(cr, kScale, kScale);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // The destructor releases both cairo handles, so a copy would release them a second time.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The pixel's luminance at a device pixel (the canvas is opaque throughout).
  double luminanceAt(int x, int y) {
    // Cairo may hold back drawing, so it has to be flushed before the pixel memory is read
    // directly.
    cairo_surface_flush(surface);
    // Rows are stepped by the stride in bytes, which cairo may pad beyond four bytes per pixel.
    const auto* row = cairo_image_surface_get_data(surface) +
                      static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
    // ARGB32 pixels are native-endian 32-bit words with alpha in the top byte, so these shifts
    // hold on either byte order.
    const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
    return luminance(((pixel >> 16) & 0xff) / 255.0, ((pixel >> 8) & 0xff) / 255.0,
                     (pixel & 0xff) / 255.0);
  }

  int width;
  int height;
  cairo_surface_t* surface;
  cairo_t* cr;
};

TEST(PlaceholderReason, TheWholeReasonStandsReadableAboveTheButton) {
  struct Case {
    const char* label;
    SizePoints size;
    const std::string& reason;
    double reserve;
  };
  const Case cases[] = {
      {"medium, signed out, with the button", kMedium, kSignedOut, kButtonReserve},
      {"medium, refused, no button", kMedium, kRefused, 0},
      {"large, signed out, with the button", kLarge, kSignedOut, kButtonReserve},
      {"large, refused, no button", kLarge, kRefused, 0},
      {"small, signed out, with the button", kSmall, kSignedOut, kButtonReserve},
  };
  for (const Case& c : cases) {
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
      SCOPED_TRACE(std::string(c.label) + (scheme == ui::ColorScheme::dark ? ", dark" : ", light"));
      Canvas canvas(c.size);
      const PlaceholderReason note =
          drawPlaceholderReason(canvas.cr, c.size, c.reason, scheme, c.reserve);
      ASSERT_FALSE(note.lines.empty());
      EXPECT_FALSE(note.isTruncated);
      std::string shown;
      for (const std::string& line : note.lines)
        shown += line;
      EXPECT_EQ(withoutSpaces(shown), withoutSpaces(c.reason));

      // Inside the window, clear of its corners and of the button.
      EXPECT_GE(note.panel.x, 0);
      EXPECT_LE(note.panel.x + note.panel.width, c.size.width);
      EXPECT_GE(note.panel.y, 0);
      // With no reserve the panel must still stop one point short of the bottom edge: at most 157
      // on the medium size.
      EXPECT_LE(note.panel.y + note.panel.height, c.size.height - std::max(c.reserve, 1.0));

      // Letters in the scheme's label colour on the scheme's own background, far apart.
      const double text = luminance(note.text.red, note.text.green, note.text.blue);
      const double fill = luminance(note.fill.red, note.fill.green, note.fill.blue);
      // The WCAG contrast ratio, lighter over darker, which runs from 1 to 21. A ratio of 7 puts
      // the two luminances at least 0.3 apart, so the 0.05 bands used for counting below can't
      // overlap.
      EXPECT_GE((std::max(text, fill) + 0.05) / (std::min(text, fill) + 0.05), 7.0);
      int letters = 0;
      int background = 0;
      // Counting starts four pixels, or two points, inside the panel, which keeps its edges out of
      // the totals. Rounding up here and down on the far side keeps the scan within the panel.
      const int left = static_cast<int>(std::ceil(note.panel.x * kScale)) + 4;
      const int right = static_cast<int>((note.panel.x + note.panel.width) * kScale) - 4;
      const int top = static_cast<int>(std::ceil(note.panel.y * kScale)) + 4;
      const int bottom = static_cast<int>((note.panel.y + note.panel.height) * kScale) - 4;
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
          const double here = canvas.luminanceAt(x, y);
          // Blended pixels at the edges of letters may fall in neither band and then go uncounted.
          letters += std::abs(here - text) < 0.05;
          background += std::abs(here - fill) < 0.05;
        }
      }
      EXPECT_GT(letters, 200) << "no letters drawn";
      EXPECT_GT(background, letters) << "no panel under the letters";
      // The rest of the placeholder is left as it was.
      EXPECT_NEAR(canvas.luminanceAt(2, 2), luminance(0.5, 0.5, 0.5), 0.01);
      EXPECT_NEAR(canvas.luminanceAt(2, canvas.height - 3), luminance(0.5, 0.5, 0.5), 0.01);
    }
  }
}

TEST(PlaceholderReason, NothingIsDrawnWithoutAReasonOrRoomForALine) {
  struct Case {
    const char* label;
    SizePoints size;
    std::string reason;
    double reserve;
  };
  // The second case leaves 60 - 56 = 4 points of height, and the third is only 40 points wide.
  const Case cases[] = {
      {"no reason", kMedium, "", kButtonReserve},
      {"the button takes the height", {338, 60}, kSignedOut, kButtonReserve},
      {"too narrow", {40, 158}, kSignedOut, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Canvas canvas(c.size);
    const PlaceholderReason note =
        drawPlaceholderReason(canvas.cr, c.size, c.reason, ui::ColorScheme::light, c.reserve);
    EXPECT_TRUE(note.lines.empty());
    // A zero panel width goes with the empty lines as the sign that nothing was drawn.
    EXPECT_EQ(note.panel.width, 0);
    EXPECT_NEAR(canvas.luminanceAt(canvas.width / 2, canvas.height / 2), luminance(0.5, 0.5, 0.5),
                0.01);
  }
}

TEST(PlaceholderReason, AReasonTooLongForTheRoomIsCutWithinIt) {
  std::string reason;
  // Twelve copies make about 800 characters, to fit in the 102 points above the button.
  for (int i = 0; i < 12; ++i)
    reason += kRefused + " ";
  Canvas canvas(kMedium);
  const PlaceholderReason note =
      drawPlaceholderReason(canvas.cr, kMedium, reason, ui::ColorScheme::dark, kButtonReserve);
  ASSERT_FALSE(note.lines.empty());
  EXPECT_TRUE(note.isTruncated);
  EXPECT_GE(note.panel.y, 0);
  EXPECT_LE(note.panel.y + note.panel.height, kMedium.height - kButtonReserve);
}

// The large placeholder's shape: a legible title row in the middle of the canvas between
// redacted lines; only the title counts as legible.
TEST(PlaceholderReason, OnlyTheUnredactedTextsAndImagesAreLegible) {
  const ui::View redactedLine =
      ui::Text::verbatim("A redacted line").redacted(ui::RedactionReason::placeholder);
  const ui::View title = ui::Text::verbatim("Tessary").font(ui::Font::headline).bold();
  const ui::LayoutNode laid =
      ui::layoutView(ui::VStack({redactedLine, title, redactedLine}), kLarge);
  const ui::LayoutNode* titleNode = ui::findText(laid, "Tessary");
  ASSERT_NE(titleNode, nullptr);
  const std::optional<ui::Rect> legible = legibleBounds(laid);
  ASSERT_TRUE(legible.has_value());
  // Exact equality matters: bounds that took in either redacted line would be taller than the
  // title's frame.
  EXPECT_EQ(*legible, titleNode->frame);

  // With everything redacted the result is no value at all, rather than an empty rectangle.
  EXPECT_FALSE(legibleBounds(ui::layoutView(redactedLine, kMedium)).has_value());
}

// What the placeholder shows stays in sight: the panel goes under it when the room there
// holds the panel, else over it, and only a canvas with room for neither is covered.
TEST(PlaceholderReason, ThePanelLeavesWhatIsLegibleInSight) {
  struct Case {
    const char* label;
    SizePoints size;
    double reserve;
    ui::Rect keepClear;
    bool under;  // else over
  };
  // In the first case the title ends at 194 and the room at 354 - 56 = 298, leaving 104 points
  // under it and 160 over it, so under wins even with less space. In the last the title ends at
  // 284, leaving only 14 points under it, so the panel goes over.
  const Case cases[] = {
      {"large, signed out: under the centred title, above the button",
       kLarge,
       kButtonReserve,
       {16, 160, 306, 34},
       true},
      {"large, refused: under the centred title", kLarge, 0, {16, 160, 306, 34}, true},
      {"a title low down: over it", kLarge, kButtonReserve, {16, 250, 306, 34}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Canvas canvas(c.size);
    const PlaceholderReason note = drawPlaceholderReason(
        canvas.cr, c.size, kSignedOut, ui::ColorScheme::light, c.reserve, c.keepClear);
    ASSERT_FALSE(note.lines.empty());
    EXPECT_FALSE(note.isTruncated);
    const double panelBottom = note.panel.y + note.panel.height;
    if (c.under)
      EXPECT_GT(note.panel.y, c.keepClear.y + c.keepClear.height);
    else
      EXPECT_LT(panelBottom, c.keepClear.y);
    EXPECT_LE(panelBottom, c.size.height - c.reserve);
    EXPECT_GE(note.panel.y, 0);
  }

  // No room beside it: the panel is centred in the whole room, as without anything to keep
  // clear of.
  Canvas covered(kMedium);
  // The room is 102 points high and the kept area spans 10 to 90, which leaves 10 points over it
  // and 12 under it.
  const PlaceholderReason centred =
      drawPlaceholderReason(covered.cr, kMedium, kSignedOut, ui::ColorScheme::light, kButtonReserve,
                            ui::Rect{0, 10, 338, 80});
  Canvas plain(kMedium);
  const PlaceholderReason unconstrained =
      drawPlaceholderReason(plain.cr, kMedium, kSignedOut, ui::ColorScheme::light, kButtonReserve);
  EXPECT_EQ(centred.panel, unconstrained.panel);
}

}  // namespace
}  // namespace tessary::widgetkit
