#include "widgetkit/desktop/window_drawing.h"

#include <cmath>

#include "widgetkit/desktop/stale_mark.h"
#include "widgetkit/placeholder_reason.h"

namespace tessary::widgetkit::desktop {
namespace {

constexpr int kBadgeBox = 22;     // points: the mark's own widget, a square round the disc
constexpr double kButtonGap = 8;  // points between the placeholder's reason and its button

// Points at the bottom of the window left to the placeholder's button when it shows.
double buttonReserve(const WidgetWindow& w) REQUIRES(desktopThread) {
  if (!w.signIn || !gtk_widget_get_visible(w.signIn))
    return 0;
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(w.signIn, w.area, &bounds))
    return 56;  // not laid out yet: about the button's height and margin
  return w.size.height - bounds.origin.y + kButtonGap;
}

void draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
  assertOnDesktopThread();
  auto* w = static_cast<WidgetWindow*>(data);
  if (!w->picture)
    return;
  const tessary::Image& pixels = w->picture->pixels;
  if (pixels.isEmpty())
    return;
  // The renderer's own pixels, one to one with the window's device pixels.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels.pixels().data())),
      CAIRO_FORMAT_ARGB32, pixels.width(), pixels.height(), pixels.width() * 4);
  cairo_surface_set_device_scale(surface, w->pictureScale, w->pictureScale);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(surface);
  if (w->stale && w->placeholder)
    drawPlaceholderReason(cr, w->size, w->reason, w->pictureScheme, buttonReserve(*w),
                          legibleBounds(w->picture->layout));
}

// The mark's widget is a square round the disc, which sits at its centre.
void drawMark(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer) {
  assertOnDesktopThread();
  drawStaleMark(cr, width / 2.0, height / 2.0);
}

}  // namespace

void drawPictureIn(WidgetWindow& w) {
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(w.area), &draw, &w, nullptr);
}

bool drawPicture(WidgetWindow& w, int scale, ui::ColorScheme scheme) {
  if (w.picture && w.pictureScale == scale && w.pictureScheme == scheme &&
      w.pictureShown == w.shown)
    return true;
  auto drawn = ui::render(*w.view, w.size, ui::RenderOptions{double(scale), scheme});
  if (!drawn) {
    g_warning("tessary-widget: could not draw the %s widget: %s", familyTitle(w.family),
              drawn.error().message().c_str());
    return false;
  }
  w.picture = std::move(*drawn);
  w.pictureScale = scale;
  w.pictureScheme = scheme;
  w.pictureShown = w.shown;
  return true;
}

GtkWidget* makeStaleMark() {
  GtkWidget* mark = GTK_WIDGET(
      g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr));
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(mark), kBadgeBox);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(mark), kBadgeBox);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(mark), &drawMark, nullptr, nullptr);
  gtk_widget_set_halign(mark, GTK_ALIGN_END);
  gtk_widget_set_valign(mark, GTK_ALIGN_START);
  const int badgeMargin = static_cast<int>(std::lround(kStaleMarkCentre - kBadgeBox / 2.0));
  gtk_widget_set_margin_top(mark, badgeMargin);
  gtk_widget_set_margin_end(mark, badgeMargin);
  gtk_widget_set_visible(mark, FALSE);
  gtk_accessible_update_property(GTK_ACCESSIBLE(mark), GTK_ACCESSIBLE_PROPERTY_LABEL, "Not updated",
                                 -1);
  return mark;
}

}  // namespace tessary::widgetkit::desktop
