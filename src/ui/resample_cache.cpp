#include "ui/resample_cache.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "ui/cairo_handles.h"

namespace tessary::ui {
namespace {

// A Cairo surface over the picture's pixels; Cairo only reads them.
CairoSurface surfaceOver(const tessary::Image& image) {
  auto* data = reinterpret_cast<unsigned char*>(
      const_cast<std::uint32_t*>(image.pixels().data()));  // never written through
  return CairoSurface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.width(),
                                                          image.height(), image.width() * 4));
}

// The last picture resampled to a device size. Holding a copy of the picture keeps its pixels
// alive, so their address identifies it.
class ResampledPicture {
 public:
  // The picture drawn through `matrix` (a scale, no offset) on a surface of its own, or null
  // when that surface cannot be made. Owned by this object until the next call.
  cairo_surface_t* get(const tessary::Image& picture, const cairo_matrix_t& matrix) {
    if (surface_ && picture_.pixels().data() == picture.pixels().data() &&
        picture_.width() == picture.width() && picture_.height() == picture.height() &&
        matrix_.xx == matrix.xx && matrix_.yy == matrix.yy) {
      return surface_.get();
    }
    surface_.reset();
    picture_ = {};
    const int width = static_cast<int>(std::lround(matrix.xx * picture.width()));
    const int height = static_cast<int>(std::lround(matrix.yy * picture.height()));
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
      return nullptr;
    {
      const CairoContext cr(cairo_create(surface.get()));
      cairo_set_matrix(cr.get(), &matrix);
      paintFiltered(cr.get(), picture);
    }
    surface_ = std::move(surface);
    picture_ = picture;
    matrix_ = matrix;
    return surface_.get();
  }

 private:
  CairoSurface surface_;
  tessary::Image picture_;
  cairo_matrix_t matrix_{};
};

}  // namespace

void paintFiltered(cairo_t* cr, const tessary::Image& picture) {
  const CairoSurface source = surfaceOver(picture);
  cairo_set_source_surface(cr, source.get(), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);  // the context's own
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
}

bool paintResampled(cairo_t* cr, const tessary::Image& picture) {
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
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
  thread_local ResampledPicture last;
  cairo_surface_t* resampled = last.get(picture, matrix);
  if (resampled == nullptr)
    return false;
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, resampled, left, top);
  cairo_paint(cr);
  return true;
}

tessary::Image resampled(const tessary::Image& picture, int width, int height) {
  if (picture.isEmpty() || width <= 0 || height <= 0)
    return {};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  {
    const CairoSurface surface = argbSurfaceOver(pixels, width, height);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
      return {};
    const CairoContext cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), static_cast<double>(width) / picture.width(),
                static_cast<double>(height) / picture.height());
    paintFiltered(cr.get(), picture);
    cairo_surface_flush(surface.get());
  }
  return tessary::Image(width, height, std::move(pixels));
}

}  // namespace tessary::ui
