/*
 * Turns a view into pixels in two passes: layout produces a tree of nodes with frames in points,
 * and a painter then walks that tree depth first over a Cairo surface backed by a plain pixel
 * vector. The Cairo context is the state shared along the walk, so steps that change its clip or
 * matrix save and restore it. Fonts are installed before layout, and one hold of the text engine
 * lock spans layout and painting. A shadow runs a second painter on an offscreen mask.
 */
#include "ui/renderer.h"

#include <cairo.h>

#include <cmath>
#include <fstream>

#include "base/files.h"
#include "ui/assets.h"
#include "ui/blur.h"
#include "ui/cairo_handles.h"
#include "ui/fonts.h"
#include "ui/resample_cache.h"
#include "ui/shape_geometry.h"
#include "ui/shaped_text.h"
#include "ui/text_style.h"

namespace tessary::ui {
namespace {

// Takes straight components as they are; Cairo premultiplies them itself.
void setSource(cairo_t* cr, const Rgba& color) {
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

// Draws a laid-out tree. What applies to a text or a shape (font, colour, redaction) is what
// layout stored on its node; the painter adds only the colour scheme and the scale.
class Painter {
 public:
  Painter(cairo_t* cr, ColorScheme scheme, double scale)
      : cr_(cr), scheme_(scheme), scale_(scale) {}

  // Texts, images and shapes paint themselves; other kinds only lead on to their children.
  // Children are painted in order, so a later one covers an earlier one where they overlap.
  void draw(const LayoutNode& node) {
    visitNode(
        node.view, [&](const TextNode&) { drawText(node); },
        [&](const ImageNode& image) { drawImage(node, image); },
        [&](const RoundedRectangleNode& shape) {
          roundedRectanglePath(cr_, node.frame, shape.cornerRadius, shape.style);
          setSource(cr_, node.environment.color.resolve(scheme_));
          cairo_fill(cr_);
        },
        [&](const ModifiedNode& modified) { drawModified(node, modified); },
        [&](const auto&) { drawChildren(node); });
  }

 private:
  void drawChildren(const LayoutNode& node) {
    for (const LayoutNode& child : node.children)
      draw(child);
  }

  void drawModified(const LayoutNode& node, const ModifiedNode& modified) {
    std::visit(Overloaded{
                   [&](const ClipShapeModifier& clip) {
                     // Cairo can only narrow a clip, so without the restore everything painted
                     // after this node would stay cut to its shape.
                     cairo_save(cr_);
                     roundedRectanglePath(cr_, node.frame, clip.shape.cornerRadius,
                                          clip.shape.style);
                     cairo_clip(cr_);
                     drawChildren(node);
                     cairo_restore(cr_);
                   },
                   [&](const ShadowModifier& shadow) {
                     // Painted first so that the content lies on top of its own shadow.
                     drawShadow(node, shadow);
                     drawChildren(node);
                   },
                   [&](const auto&) { drawChildren(node); },
               },
               modified.modifier);
  }

  void drawText(const LayoutNode& node) {
    if (!node.text)
      return;
    if (!node.environment.isRedacted) {
      setSource(cr_, node.environment.color.resolve(scheme_));
      node.text->draw(cr_, node.frame.x, node.frame.y);
      return;
    }
    // A placeholder keeps the text's shape: one rounded bar per line, as wide as the line.
    const double pointSize = metricsOf(node.environment.font).pointSize;
    // For a 17-point font this is round(13.6) = 14 points; in a 20-point line the bar then starts
    // 3 points below the line's top.
    const double barHeight = std::round(pointSize * 0.8);
    const double lineHeight = node.text->lineHeight();
    setSource(cr_, Color::named("placeholderFill").resolve(scheme_));
    const std::vector<double> widths = node.text->lineWidths();
    for (std::size_t i = 0; i < widths.size(); ++i) {
      const Rect bar{
          node.frame.x,
          node.frame.y + static_cast<double>(i) * lineHeight + (lineHeight - barHeight) / 2,
          widths[i], barHeight};
      roundedRectanglePath(cr_, bar, barHeight / 3, RoundedCornerStyle::continuous);
      cairo_fill(cr_);
    }
  }

  void drawImage(const LayoutNode& node, const ImageNode& image) {
    std::optional<tessary::Image> picture;
    if (image.picture()) {
      picture = *image.picture();
    } else {
      // Dereferenced unchecked: an image node without a picture must carry an asset name.
      picture = assetImage(*image.assetName());
    }
    // Also keeps the divisions by the picture's size below from dividing by zero.
    if (!picture || picture->isEmpty() || node.frame.width <= 0 || node.frame.height <= 0)
      return;
    cairo_save(cr_);
    cairo_rectangle(cr_, node.frame.x, node.frame.y, node.frame.width, node.frame.height);
    // paintFiltered extends the picture's edge pixels without limit and paints the whole clip
    // area, so this clip is what confines it to the frame.
    cairo_clip(cr_);
    cairo_translate(cr_, node.frame.x, node.frame.y);
    // One unit is now one picture pixel. The axes scale separately: a 100 x 50 picture in a 50 x
    // 50 frame gets 0.5 and 1, so it is stretched to fill.
    cairo_scale(cr_, node.frame.width / picture->width(), node.frame.height / picture->height());
    // The cached path refuses, before painting anything, unless the picture's device edges fall on
    // whole pixels: at scale 2 a frame starting at x = 10.25 lands on 20.5 and takes the filtered
    // path.
    if (!paintResampled(cr_, *picture))
      paintFiltered(cr_, *picture);
    // Also undoes the identity matrix that paintResampled leaves on the context.
    cairo_restore(cr_);
  }

  // The content's alpha is drawn offscreen, blurred (close to a Gaussian whose deviation is
  // half the radius) and painted in the shadow colour at the offset.
  void drawShadow(const LayoutNode& node, const ShadowModifier& shadow) {
    const Rgba color = shadow.color.resolve(scheme_);
    if (color.alpha <= 0)
      return;
    // A negative radius counts as zero, which gives a sharp shadow.
    const double sigma = std::max(0.0, shadow.radius / 2);
    // Room for the blur to fade out. Radius 8 gives sigma 4 and margin 13, so a 100 x 40 frame
    // needs a 126 x 66 area: a mask of 252 x 132 pixels at scale 2, blurred with a deviation of 8
    // pixels.
    const double margin = std::ceil(3 * sigma) + 1;
    const Rect area{node.frame.x - margin, node.frame.y - margin, node.frame.width + 2 * margin,
                    node.frame.height + 2 * margin};
    const int width = static_cast<int>(std::ceil(area.width * scale_));
    const int height = static_cast<int>(std::ceil(area.height * scale_));
    if (width <= 0 || height <= 0)
      return;

    const CairoSurface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS)
      return;
    {
      const CairoContext offscreen(cairo_create(mask.get()));
      cairo_scale(offscreen.get(), scale_, scale_);
      // Puts the area's top left corner at the mask's pixel (0, 0).
      cairo_translate(offscreen.get(), -area.x, -area.y);
      Painter painter(offscreen.get(), scheme_, scale_);
      // Starts from the children, since drawing the node itself would enter drawShadow again
      // without end. The mask stores alpha only, so the content's colours have no effect.
      for (const LayoutNode& child : node.children)
        painter.draw(child);
    }
    // Cairo must finish its drawing before the bytes are touched directly, and be told afterwards
    // that they changed.
    cairo_surface_flush(mask.get());
    const int stride = cairo_image_surface_get_stride(mask.get());
    blurAlpha({cairo_image_surface_get_data(mask.get()),
               static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)},
              width, height, stride, sigma * scale_);
    cairo_surface_mark_dirty(mask.get());
    // Lets the mask measure in points again, so 252 pixels span 126 points and the shadow's offset
    // can be added in points.
    cairo_surface_set_device_scale(mask.get(), scale_, scale_);

    cairo_save(cr_);
    setSource(cr_, color);
    cairo_mask_surface(cr_, mask.get(), area.x + shadow.x, area.y + shadow.y);
    cairo_restore(cr_);
  }

  cairo_t* cr_;
  ColorScheme scheme_;
  // Needed only to size and blur shadow masks; other drawing gets its scale from the context's
  // matrix.
  double scale_;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, RenderError> RenderResult::encodePng() const {
  // Qualified because the bare name would find this member instead of the free function.
  return ui::encodePng(pixels);
}

std::expected<void, RenderError> RenderResult::writePng(const std::filesystem::path& path) const {
  auto bytes = encodePng();
  // A failed encoding returns before the path is touched.
  if (!bytes)
    return std::unexpected(bytes.error());
  // One file, whole or not at all, and the system's reason when it cannot be (a folder, a
  // missing folder, no permission, a full disk).
  auto written = writeFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), 0644);
  if (!written)
    return std::unexpected(RenderError{written.error().message()});
  return {};
}

std::expected<RenderResult, RenderError> render(const View& view, SizePoints canvas,
                                                RenderOptions options) {
  if (auto fonts = installPrivateFonts(); !fonts)
    return std::unexpected(RenderError{fonts.error()});
  // Written as negated comparisons so that NaN is refused too.
  if (!(options.scale > 0) || !(canvas.width > 0) || !(canvas.height > 0)) {
    return std::unexpected(RenderError{"the canvas and the scale must be positive"});
  }
  const int width = static_cast<int>(std::ceil(canvas.width * options.scale));
  const int height = static_cast<int>(std::ceil(canvas.height * options.scale));
  // Bound the surface so that an absurd scale fails instead of exhausting memory.
  if (static_cast<double>(width) * height > 64.0 * 1024 * 1024) {
    return std::unexpected(RenderError{"the canvas is too large at this scale"});
  }

  // Layout and painting as one use of the text engine.
  const RecursiveMutexLock lock(textEngineMutex());
  RenderResult result;
  result.layout = layoutView(view, canvas);
  result.widgetURL = widgetURLOf(result.layout);
  result.links = linkTargets(result.layout);

  // Starts as zeros, which is transparent, so the corners outside the rounded background stay
  // clear.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  {
    // The surface draws into `pixels` and is gone before they move into the result.
    const CairoSurface surface = argbSurfaceOver(pixels, width, height);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
      return std::unexpected(RenderError{"cannot make a drawing surface"});
    {
      const CairoContext cr(cairo_create(surface.get()));
      cairo_scale(cr.get(), options.scale, options.scale);
      const Rect bounds{0, 0, canvas.width, canvas.height};
      roundedRectanglePath(cr.get(), bounds, kWidgetCornerRadius, RoundedCornerStyle::continuous);
      setSource(cr.get(), Color::named("systemBackground").resolve(options.colorScheme));
      // Keeps the path for the clip that follows; a plain fill would clear it, and clipping to an
      // empty path would hide all the content.
      cairo_fill_preserve(cr.get());
      cairo_clip(cr.get());
      Painter(cr.get(), options.colorScheme, options.scale).draw(result.layout);
    }
    cairo_surface_flush(surface.get());
  }
  result.pixels = tessary::Image(width, height, std::move(pixels));
  return result;
}

}  // namespace tessary::ui
