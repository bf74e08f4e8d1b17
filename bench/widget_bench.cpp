// The widget's views end to end: building the tree of a realistic entry, laying it out,
// drawing it at scale 2 and encoding the PNG, as the host does for an entry a surface shows.
// Beside each its floor: a canvas of the same pixel size painted with the same pixels in one
// pass and encoded, with no view tree, no layout and no text shaping. And the desktop windows'
// draw: the same tree drawn and painted into a Cairo surface of the window's size, as the
// window's draw handler paints it, with no PNG; beside it the handler's paint alone.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "emulator/picture_maker.h"
#include "emulator/sample_data.h"
#include "model/records.h"
#include "platform/image_decoder.h"
#include "ui/renderer.h"
#include "widget/tessary_widget_entry_view.h"
#include "widgetkit/host_settings.h"

namespace tessary {
namespace {

// The sample timeline's newest tweets (emoji, right-to-left and CJK among them) and a
// full-size author picture, as an entry of the provider carries them.
std::optional<SimpleEntry> sampleEntry() {
  const emulator::SampleData sample({.seed = 1, .homeTimelineCount = 20});
  auto tweets = readTweets(sample.homeTimelineJSON(), ReadContext::apiReply());
  auto png = emulator::makeAvatarPNG(7, emulator::kFullPictureSize);
  if (!tweets || tweets->size() < 3 || !png)
    return std::nullopt;
  auto picture =
      decodeImage(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  if (!picture)
    return std::nullopt;
  SimpleEntry entry;
  entry.tweet = tweets->front();
  entry.profilePicture = *picture;
  entry.feed.assign(tweets->begin(), tweets->begin() + 3);
  return entry;
}

void renderFamily(benchmark::State& state, widgetkit::WidgetFamily family, ui::SizePoints size) {
  const std::optional<SimpleEntry> entry = sampleEntry();
  if (!entry) {
    state.SkipWithError("the sample entry could not be made");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const ui::View view = TessaryWidgetEntryView(*entry, {.widgetFamily = family}).body();
    auto rendered = ui::render(view, size, {.scale = 2});
    if (!rendered) {
      state.SkipWithError(rendered.error().message().c_str());
      return;
    }
    auto png = rendered->encodePng();
    bytes = png ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

// The floor: what any drawing of this size costs before a single view is laid out.
void paintAndEncode(benchmark::State& state, widgetkit::WidgetFamily family, ui::SizePoints size) {
  const std::optional<SimpleEntry> entry = sampleEntry();
  if (!entry) {
    state.SkipWithError("the sample entry could not be made");
    return;
  }
  const ui::View view = TessaryWidgetEntryView(*entry, {.widgetFamily = family}).body();
  auto drawn = ui::render(view, size, {.scale = 2});
  if (!drawn) {
    state.SkipWithError(drawn.error().message().c_str());
    return;
  }
  const std::span<const std::uint32_t> source = drawn->pixels.pixels();
  const int width = drawn->pixels.width();
  const int height = drawn->pixels.height();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::uint32_t> canvas(source.size());
    std::memcpy(canvas.data(), source.data(), source.size_bytes());
    ui::RenderResult painted;
    painted.pixels = Image(width, height, std::move(canvas));
    auto png = painted.encodePng();
    bytes = png ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

// A window's surface, which GTK keeps from frame to frame, and the paint of a picture into it
// as the desktop window's draw handler does it.
class WindowSurface {
 public:
  WindowSurface(int width, int height, double scale)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), scale_(scale) {
    cairo_surface_set_device_scale(surface_, scale, scale);
  }
  ~WindowSurface() { cairo_surface_destroy(surface_); }
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  void paint(const ui::RenderResult& picture) {
    const Image& pixels = picture.pixels;
    cairo_t* cr = cairo_create(surface_);
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels.pixels().data())),
        CAIRO_FORMAT_ARGB32, pixels.width(), pixels.height(), pixels.width() * 4);
    cairo_surface_set_device_scale(source, scale_, scale_);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(source);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface_));
  }

 private:
  cairo_surface_t* surface_;
  double scale_;
};

// A window showing a new entry: its tree built, laid out and drawn at the window's scale (2,
// the pixels of the rows above), then painted into the window's surface. No GTK: the handler's
// work is the paint.
void desktopDraw(benchmark::State& state, widgetkit::WidgetFamily family, ui::SizePoints size) {
  const std::optional<SimpleEntry> entry = sampleEntry();
  if (!entry) {
    state.SkipWithError("the sample entry could not be made");
    return;
  }
  constexpr double kScale = 2;
  WindowSurface window(static_cast<int>(size.width * kScale),
                       static_cast<int>(size.height * kScale), kScale);
  for (auto _ : state) {
    const ui::View view = TessaryWidgetEntryView(*entry, {.widgetFamily = family}).body();
    auto drawn = ui::render(view, size, {.scale = kScale});
    if (!drawn) {
      state.SkipWithError(drawn.error().message().c_str());
      return;
    }
    window.paint(*drawn);
  }
}

// The floor of a window's draw: the handler painting a picture already drawn.
void desktopPaint(benchmark::State& state, widgetkit::WidgetFamily family, ui::SizePoints size) {
  const std::optional<SimpleEntry> entry = sampleEntry();
  if (!entry) {
    state.SkipWithError("the sample entry could not be made");
    return;
  }
  constexpr double kScale = 2;
  const ui::View view = TessaryWidgetEntryView(*entry, {.widgetFamily = family}).body();
  auto drawn = ui::render(view, size, {.scale = kScale});
  if (!drawn) {
    state.SkipWithError(drawn.error().message().c_str());
    return;
  }
  WindowSurface window(drawn->pixels.width(), drawn->pixels.height(), kScale);
  for (auto _ : state)
    window.paint(*drawn);
}

void BM_RenderMedium(benchmark::State& state) {
  renderFamily(state, widgetkit::WidgetFamily::systemMedium, widgetkit::WidgetSizes{}.medium);
}
BENCHMARK(BM_RenderMedium)->Unit(benchmark::kMillisecond);

void BM_RenderLarge(benchmark::State& state) {
  renderFamily(state, widgetkit::WidgetFamily::systemLarge, widgetkit::WidgetSizes{}.large);
}
BENCHMARK(BM_RenderLarge)->Unit(benchmark::kMillisecond);

void BM_PaintEncodeMedium(benchmark::State& state) {
  paintAndEncode(state, widgetkit::WidgetFamily::systemMedium, widgetkit::WidgetSizes{}.medium);
}
BENCHMARK(BM_PaintEncodeMedium)->Unit(benchmark::kMillisecond);

void BM_PaintEncodeLarge(benchmark::State& state) {
  paintAndEncode(state, widgetkit::WidgetFamily::systemLarge, widgetkit::WidgetSizes{}.large);
}
BENCHMARK(BM_PaintEncodeLarge)->Unit(benchmark::kMillisecond);

void BM_DesktopDrawMedium(benchmark::State& state) {
  desktopDraw(state, widgetkit::WidgetFamily::systemMedium, widgetkit::WidgetSizes{}.medium);
}
BENCHMARK(BM_DesktopDrawMedium)->Unit(benchmark::kMillisecond);

void BM_DesktopDrawLarge(benchmark::State& state) {
  desktopDraw(state, widgetkit::WidgetFamily::systemLarge, widgetkit::WidgetSizes{}.large);
}
BENCHMARK(BM_DesktopDrawLarge)->Unit(benchmark::kMillisecond);

void BM_DesktopPaintMedium(benchmark::State& state) {
  desktopPaint(state, widgetkit::WidgetFamily::systemMedium, widgetkit::WidgetSizes{}.medium);
}
BENCHMARK(BM_DesktopPaintMedium)->Unit(benchmark::kMillisecond);

void BM_DesktopPaintLarge(benchmark::State& state) {
  desktopPaint(state, widgetkit::WidgetFamily::systemLarge, widgetkit::WidgetSizes{}.large);
}
BENCHMARK(BM_DesktopPaintLarge)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary
