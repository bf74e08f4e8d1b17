// Costs of the view layer's drawing path. The widget's own views add their render benchmarks
// beside these.
#include <benchmark/benchmark.h>

#include "platform/ui/renderer.h"
#include "platform/ui/view.h"

namespace tessary::ui {
namespace {

// PNG encoding alone, of a medium widget drawn at scale 2 with text, a picture and a shadow.
void BM_EncodeOnly(benchmark::State& state) {
  const tessary::Image picture(4, 4, std::vector<std::uint32_t>(16, 0xFF3366CCu));
  const View view =
      VStack(HorizontalAlignment::leading,
             {HStack(VerticalAlignment::top,
                     {Image::decoded(picture)
                          .resizable()
                          .frame(60, 60)
                          .clipShape(RoundedRectangle(12))
                          .shadow(Color::named("ShadowColor"), 4, 0, 4),
                      VStack({HStack({Text::verbatim("A name").bold(), Spacer()}),
                              HStack({Text::verbatim("@username"), Spacer()})})}),
              Spacer(),
              Text::verbatim("A tweet text that runs to two lines in the medium widget, cut at "
                             "the end of the second one when it is longer than that.")
                  .lineLimit(2)})
          .padding();
  auto rendered = render(view, kMediumWidgetSize, {.scale = 2});
  if (!rendered) {
    state.SkipWithError(rendered.error().message.c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = rendered->encodePng();
    bytes = png ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::ui
