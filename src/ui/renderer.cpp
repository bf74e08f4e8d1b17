#include "ui/renderer.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <span>

#include "ui/assets.h"
#include "ui/fonts.h"
#include "ui/shaped_text.h"
#include "ui/text_style.h"

namespace tessary::ui {
namespace {

// The three-curves-per-corner outline of a continuous ("squircle") corner, for radius 1: each
// entry is a point as (distance back along the edge entering the corner, distance along the
// edge leaving it). Curves start 1.528 radii before the corner.
constexpr double kContinuousStart = 1.52866483;
constexpr double kContinuousCurves[3][3][2] = {
    {{1.08849299, 0}, {0.86840701, 0}, {0.63149399, 0.07491100}},
    {{0.37282401, 0.16905001}, {0.16905001, 0.37282401}, {0.07491100, 0.63149399}},
    {{0, 0.86840701}, {0, 1.08849299}, {0, kContinuousStart}},
};

struct Vector {
  double x;
  double y;
};

void roundedRectanglePath(cairo_t* cr, const Rect& rect, double radius, RoundedCornerStyle style) {
  cairo_new_path(cr);
  if (rect.width <= 0 || rect.height <= 0)
    return;
  const double shortSide = std::min(rect.width, rect.height);
  if (radius <= 0) {
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    return;
  }
  const double left = rect.x;
  const double top = rect.y;
  const double right = rect.x + rect.width;
  const double bottom = rect.y + rect.height;
  if (style == RoundedCornerStyle::circular) {
    const double r = std::min(radius, shortSide / 2);
    cairo_arc(cr, right - r, top + r, r, -M_PI / 2, 0);
    cairo_arc(cr, right - r, bottom - r, r, 0, M_PI / 2);
    cairo_arc(cr, left + r, bottom - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, left + r, top + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    return;
  }
  const double r = std::min(radius, shortSide / 2 / kContinuousStart);
  struct Corner {
    Vector at;
    Vector in;   // direction of the edge arriving at the corner
    Vector out;  // direction of the edge leaving it
  };
  const Corner corners[4] = {
      {{right, top}, {1, 0}, {0, 1}},
      {{right, bottom}, {0, 1}, {-1, 0}},
      {{left, bottom}, {-1, 0}, {0, -1}},
      {{left, top}, {0, -1}, {1, 0}},
  };
  auto point = [&](const Corner& c, double back, double along) {
    return Vector{c.at.x - back * r * c.in.x + along * r * c.out.x,
                  c.at.y - back * r * c.in.y + along * r * c.out.y};
  };
  for (int i = 0; i < 4; ++i) {
    const Corner& corner = corners[i];
    const Vector start = point(corner, kContinuousStart, 0);
    if (i == 0) {
      cairo_move_to(cr, start.x, start.y);
    } else {
      cairo_line_to(cr, start.x, start.y);
    }
    for (const auto& curve : kContinuousCurves) {
      const Vector a = point(corner, curve[0][0], curve[0][1]);
      const Vector b = point(corner, curve[1][0], curve[1][1]);
      const Vector c = point(corner, curve[2][0], curve[2][1]);
      cairo_curve_to(cr, a.x, a.y, b.x, b.y, c.x, c.y);
    }
  }
  cairo_close_path(cr);
}

void setSource(cairo_t* cr, const Rgba& color) {
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

// A Cairo surface over the picture's pixels; Cairo only reads them.
cairo_surface_t* surfaceOver(const tessary::Image& image) {
  auto* data = reinterpret_cast<unsigned char*>(
      const_cast<std::uint32_t*>(image.pixels().data()));  // never written through
  return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.width(),
                                             image.height(), image.width() * 4);
}

// Paints the picture through `cr`'s current transform, filtered and with its edge pixels
// extended, so that a scaled picture keeps its border colour at the frame's edge.
void paintFiltered(cairo_t* cr, const tessary::Image& picture) {
  cairo_surface_t* source = surfaceOver(picture);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_surface_destroy(source);
}

// The rounded mean of a window's sum, looked up: the sums are small and the divisor changes
// per pass, so a table beats a division per sample.
std::vector<std::uint8_t> windowMeans(int window) {
  std::vector<std::uint8_t> means(static_cast<std::size_t>(255 * window + 1));
  for (std::size_t sum = 0; sum < means.size(); ++sum)
    means[sum] = static_cast<std::uint8_t>((static_cast<int>(sum) + window / 2) / window);
  return means;
}

// One pass of a box blur of width 2 * radius + 1 along rows or columns. The window starts
// centred on the first sample, with zeros outside the surface. Columns are walked a row at a
// time with a running sum per column, which keeps the reads in order.
void boxBlur(std::vector<std::uint8_t>& alpha, std::vector<std::uint8_t>& scratch, int width,
             int height, int stride, int radius, bool horizontal) {
  const std::vector<std::uint8_t> means = windowMeans(2 * radius + 1);
  const auto at = [stride](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
           static_cast<std::size_t>(x);
  };
  if (horizontal) {
    for (int y = 0; y < height; ++y) {
      int sum = 0;
      for (int k = 0; k <= radius && k < width; ++k)
        sum += alpha[at(k, y)];
      for (int x = 0; x < width; ++x) {
        scratch[at(x, y)] = means[static_cast<std::size_t>(sum)];
        if (x + radius + 1 < width)
          sum += alpha[at(x + radius + 1, y)];
        if (x - radius >= 0)
          sum -= alpha[at(x - radius, y)];
      }
    }
  } else {
    std::vector<int> sums(static_cast<std::size_t>(width), 0);
    for (int k = 0; k <= radius && k < height; ++k) {
      for (int x = 0; x < width; ++x)
        sums[static_cast<std::size_t>(x)] += alpha[at(x, k)];
    }
    for (int y = 0; y < height; ++y) {
      const bool enters = y + radius + 1 < height;
      const bool leaves = y - radius >= 0;
      for (int x = 0; x < width; ++x) {
        int& sum = sums[static_cast<std::size_t>(x)];
        scratch[at(x, y)] = means[static_cast<std::size_t>(sum)];
        if (enters)
          sum += alpha[at(x, y + radius + 1)];
        if (leaves)
          sum -= alpha[at(x, y - radius)];
      }
    }
  }
  alpha.swap(scratch);
}

// Box widths whose three passes approximate a Gaussian of the deviation (in pixels).
std::array<int, 3> boxRadii(double sigma) {
  const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0)
    --lower;
  const int upper = lower + 2;
  const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) /
                              (-4.0 * lower - 4));
  std::array<int, 3> radii{};
  for (int i = 0; i < 3; ++i)
    radii[static_cast<std::size_t>(i)] = ((i < m ? lower : upper) - 1) / 2;
  return radii;
}

// The last picture resampled to a device size, kept per thread. A widget draws the same
// picture again at the same size (its shadow, the entry in its other family), and the
// high-quality downscale of a full-size picture is the costliest step of a render. Holding a
// copy of the picture keeps its pixels alive, so their address identifies it.
class ResampledPicture {
 public:
  ResampledPicture() = default;
  ResampledPicture(const ResampledPicture&) = delete;
  ResampledPicture& operator=(const ResampledPicture&) = delete;
  ~ResampledPicture() { release(); }

  // The picture drawn through `matrix` (a scale, no offset) on a surface of its own, or null
  // when that surface cannot be made. Owned by this object.
  cairo_surface_t* get(const tessary::Image& picture, const cairo_matrix_t& matrix) {
    const int width = static_cast<int>(std::lround(matrix.xx * picture.width()));
    const int height = static_cast<int>(std::lround(matrix.yy * picture.height()));
    if (surface_ != nullptr && picture_.pixels().data() == picture.pixels().data() &&
        picture_.width() == picture.width() && picture_.height() == picture.height() &&
        matrix_.xx == matrix.xx && matrix_.yy == matrix.yy) {
      return surface_;
    }
    release();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_matrix(cr, &matrix);
    paintFiltered(cr, picture);
    cairo_destroy(cr);
    surface_ = surface;
    picture_ = picture;
    matrix_ = matrix;
    return surface_;
  }

 private:
  void release() {
    if (surface_ != nullptr)
      cairo_surface_destroy(surface_);
    surface_ = nullptr;
    picture_ = {};
  }

  cairo_surface_t* surface_ = nullptr;
  tessary::Image picture_;
  cairo_matrix_t matrix_{};
};

cairo_surface_t* resampledPicture(const tessary::Image& picture, const cairo_matrix_t& matrix) {
  thread_local ResampledPicture last;
  return last.get(picture, matrix);
}

class Painter {
 public:
  Painter(cairo_t* cr, ColorScheme scheme, double scale)
      : cr_(cr), scheme_(scheme), scale_(scale) {}

  void draw(const LayoutNode& node) {
    const Node& viewNode = node.view.node();
    if (const auto* text = std::get_if<TextNode>(&viewNode.value)) {
      (void)text;
      drawText(node);
      return;
    }
    if (const auto* image = std::get_if<ImageNode>(&viewNode.value)) {
      drawImage(node, *image);
      return;
    }
    if (const auto* shape = std::get_if<RoundedRectangleNode>(&viewNode.value)) {
      roundedRectanglePath(cr_, node.frame, shape->cornerRadius, shape->style);
      setSource(cr_, node.environment.color.resolve(scheme_));
      cairo_fill(cr_);
      return;
    }
    if (const auto* modified = std::get_if<ModifiedNode>(&viewNode.value)) {
      if (const auto* clip = std::get_if<ClipShapeModifier>(&modified->modifier)) {
        cairo_save(cr_);
        roundedRectanglePath(cr_, node.frame, clip->shape.cornerRadius, clip->shape.style);
        cairo_clip(cr_);
        drawChildren(node);
        cairo_restore(cr_);
        return;
      }
      if (const auto* shadow = std::get_if<ShadowModifier>(&modified->modifier)) {
        drawShadow(node, *shadow);
      }
    }
    drawChildren(node);
  }

 private:
  void drawChildren(const LayoutNode& node) {
    for (const LayoutNode& child : node.children)
      draw(child);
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
      picture = assetImage(*image.assetName());
    }
    if (!picture || picture->isEmpty() || node.frame.width <= 0 || node.frame.height <= 0)
      return;
    cairo_save(cr_);
    cairo_rectangle(cr_, node.frame.x, node.frame.y, node.frame.width, node.frame.height);
    cairo_clip(cr_);
    cairo_translate(cr_, node.frame.x, node.frame.y);
    cairo_scale(cr_, node.frame.width / picture->width(), node.frame.height / picture->height());
    if (!paintResampled(*picture))
      paintScaled(*picture);
    cairo_restore(cr_);
  }

  // The picture through the current transform, filtered as it is drawn.
  void paintScaled(const tessary::Image& picture) { paintFiltered(cr_, picture); }

  // When the picture's frame covers whole device pixels, the same filtered pixels come from
  // the last resampling of this picture to this size, copied in place.
  bool paintResampled(const tessary::Image& picture) {
    cairo_matrix_t matrix;
    cairo_get_matrix(cr_, &matrix);
    const double left = matrix.x0;
    const double top = matrix.y0;
    const double width = matrix.xx * picture.width();
    const double height = matrix.yy * picture.height();
    const auto whole = [](double v) { return v == std::round(v) && std::abs(v) < 1e6; };
    if (matrix.xy != 0 || matrix.yx != 0 || !whole(left) || !whole(top) || !whole(width) ||
        !whole(height) || width <= 0 || height <= 0) {
      return false;
    }
    matrix.x0 = 0;
    matrix.y0 = 0;
    cairo_surface_t* resampled = resampledPicture(picture, matrix);
    if (resampled == nullptr)
      return false;
    cairo_identity_matrix(cr_);
    cairo_set_source_surface(cr_, resampled, left, top);
    cairo_paint(cr_);
    return true;
  }

  // The content's alpha is drawn offscreen, blurred by three box passes (close to a Gaussian
  // whose deviation is half the radius) and painted in the shadow colour at the offset.
  void drawShadow(const LayoutNode& node, const ShadowModifier& shadow) {
    const Rgba color = shadow.color.resolve(scheme_);
    if (color.alpha <= 0)
      return;
    const double sigma = std::max(0.0, shadow.radius / 2);
    const double margin = std::ceil(3 * sigma) + 1;
    const Rect area{node.frame.x - margin, node.frame.y - margin, node.frame.width + 2 * margin,
                    node.frame.height + 2 * margin};
    const int width = static_cast<int>(std::ceil(area.width * scale_));
    const int height = static_cast<int>(std::ceil(area.height * scale_));
    if (width <= 0 || height <= 0)
      return;

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(mask);
      return;
    }
    cairo_t* offscreen = cairo_create(mask);
    cairo_scale(offscreen, scale_, scale_);
    cairo_translate(offscreen, -area.x, -area.y);
    Painter painter(offscreen, scheme_, scale_);
    for (const LayoutNode& child : node.children)
      painter.draw(child);
    cairo_destroy(offscreen);
    cairo_surface_flush(mask);

    const int stride = cairo_image_surface_get_stride(mask);
    unsigned char* data = cairo_image_surface_get_data(mask);
    std::vector<std::uint8_t> alpha(data, data + static_cast<std::ptrdiff_t>(stride) * height);
    std::vector<std::uint8_t> scratch(alpha.size(), 0);
    if (sigma > 0) {
      for (const int radius : boxRadii(sigma * scale_)) {
        if (radius <= 0)
          continue;
        boxBlur(alpha, scratch, width, height, stride, radius, true);
        boxBlur(alpha, scratch, width, height, stride, radius, false);
      }
    }
    std::copy(alpha.begin(), alpha.end(), data);
    cairo_surface_mark_dirty(mask);
    cairo_surface_set_device_scale(mask, scale_, scale_);

    cairo_save(cr_);
    setSource(cr_, color);
    cairo_mask_surface(cr_, mask, area.x + shadow.x, area.y + shadow.y);
    cairo_restore(cr_);
    cairo_surface_destroy(mask);
  }

  cairo_t* cr_;
  ColorScheme scheme_;
  double scale_;
};

struct PngBuffer {
  std::vector<std::uint8_t> bytes;
};

void appendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* buffer = static_cast<PngBuffer*>(png_get_io_ptr(png));
  buffer->bytes.insert(buffer->bytes.end(), data, data + length);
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
  PngBuffer buffer;
  buffer.bytes.reserve(width * height);

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png)
    return std::unexpected(RenderError{"libpng could not start"});
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(RenderError{"libpng failed to encode the picture"});
  }
  png_set_write_fn(png, &buffer, appendPng, nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::size_t y = 0; y < height; ++y) {
    unpremultiplyRow(pixels.subspan(y * width, width), row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(buffer.bytes);
}

std::expected<std::vector<std::uint8_t>, RenderError> RenderResult::encodePng() const {
  return ui::encodePng(pixels);
}

std::expected<void, RenderError> RenderResult::writePng(const std::filesystem::path& path) const {
  auto bytes = encodePng();
  if (!bytes)
    return std::unexpected(bytes.error());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes->data()),
             static_cast<std::streamsize>(bytes->size()));
  file.close();
  if (!file)
    return std::unexpected(RenderError{"cannot write " + path.string()});
  return {};
}

std::expected<RenderResult, RenderError> render(const View& view, SizePoints canvas,
                                                RenderOptions options) {
  if (auto fonts = installPrivateFonts(); !fonts)
    return std::unexpected(RenderError{fonts.error()});
  if (!(options.scale > 0) || !(canvas.width > 0) || !(canvas.height > 0)) {
    return std::unexpected(RenderError{"the canvas and the scale must be positive"});
  }
  const int width = static_cast<int>(std::ceil(canvas.width * options.scale));
  const int height = static_cast<int>(std::ceil(canvas.height * options.scale));
  // Bound the surface so that an absurd scale fails instead of exhausting memory.
  if (static_cast<double>(width) * height > 64.0 * 1024 * 1024) {
    return std::unexpected(RenderError{"the canvas is too large at this scale"});
  }

  RenderResult result;
  result.layout = layoutView(view, canvas);
  result.widgetURL = widgetURLOf(result.layout);
  result.links = linkTargets(result.layout);

  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                          CAIRO_FORMAT_ARGB32, width, height, width * 4);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::unexpected(RenderError{"cannot make a drawing surface"});
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, options.scale, options.scale);
  const Rect bounds{0, 0, canvas.width, canvas.height};
  roundedRectanglePath(cr, bounds, kWidgetCornerRadius, RoundedCornerStyle::continuous);
  setSource(cr, Color::named("systemBackground").resolve(options.colorScheme));
  cairo_fill_preserve(cr);
  cairo_clip(cr);
  Painter(cr, options.colorScheme, options.scale).draw(result.layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  result.pixels = tessary::Image(width, height, std::move(pixels));
  return result;
}

}  // namespace tessary::ui
