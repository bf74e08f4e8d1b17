// One reload end to end, as `--serve` runs it when its reload comes: the home timeline
// fetched from the loopback emulator (signed in), decoded, merged, the cache saved, five
// author pictures read and decoded, and then the drawing. Three forms side by side: drawing
// every entry in both families and both schemes, each encoded to PNG (what the host pays
// when --out asks for every picture, and what it paid on every reload before pictures were
// drawn on demand); laying every entry out in both families for the manifest's tap targets
// (what a reload that no surface looks at pays now); and drawing nothing (the floor).
// Process CPU time: the client's thread and the emulator's count, the same in both forms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/dispatch.h"
#include "tests/support/emulator_service.h"
#include "twitter_service/twitter_service.h"
#include "ui/layout.h"
#include "ui/renderer.h"
#include "widget/provider.h"
#include "widget/tessary_widget_entry_view.h"
#include "widgetkit/host_settings.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;

enum class Drawing { nothing, layoutOnly, everything };

void reload(benchmark::State& state, Drawing drawing) {
  testing::EmulatorService backend;
  if (auto started = backend.start(); !started || !backend.signIn()) {
    state.SkipWithError("the emulator did not start or sign in");
    return;
  }
  MainQueue queue;
  // Every reload finds the cached feed past its 180 s: the clock moves on by ten minutes
  // before each one.
  auto offset = std::make_shared<std::atomic<std::int64_t>>(0);
  Clock clock = [offset] { return systemClock()() + std::chrono::seconds(offset->load()); };
  TwitterService::Dependencies dependencies = backend.dependencies(10s);
  dependencies.mainQueue = &queue;
  dependencies.clock = clock;
  auto service = TwitterService::create(std::move(dependencies));
  queue.drain(10s);
  const widgetkit::WidgetSizes sizes;
  std::size_t pictures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    *offset += 600;
    Provider::Dependencies parts;
    parts.clock = clock;
    auto provider = std::make_shared<Provider>(service, std::move(parts));
    state.ResumeTiming();

    std::optional<widgetkit::Timeline<SimpleEntry>> answer;
    std::atomic<bool> answered{false};
    provider->getTimeline({}, [&](widgetkit::TimelineAnswer<SimpleEntry> timeline) {
      if (timeline)
        answer = std::move(*timeline);
      answered = true;
    });
    if (!queue.runUntil([&] { return answered.load(); }, 10s) || !answer ||
        answer->entries.size() != 5) {
      state.SkipWithError("the reload got no five-entry timeline");
      return;
    }
    pictures = 0;
    if (drawing == Drawing::layoutOnly) {
      for (const SimpleEntry& entry : answer->entries) {
        for (auto [family, size] : {std::pair{widgetkit::WidgetFamily::systemMedium, sizes.medium},
                                    std::pair{widgetkit::WidgetFamily::systemLarge, sizes.large}}) {
          const ui::View view = TessaryWidgetEntryView(entry, {.widgetFamily = family}).body();
          const ui::LayoutNode layout = ui::layoutView(view, size);
          benchmark::DoNotOptimize(ui::linkTargets(layout));
        }
      }
    }
    if (drawing == Drawing::everything) {
      for (const SimpleEntry& entry : answer->entries) {
        for (auto [family, size] : {std::pair{widgetkit::WidgetFamily::systemMedium, sizes.medium},
                                    std::pair{widgetkit::WidgetFamily::systemLarge, sizes.large}}) {
          const ui::View view = TessaryWidgetEntryView(entry, {.widgetFamily = family}).body();
          for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
            auto drawn = ui::render(view, size, {.scale = 2, .colorScheme = scheme});
            if (!drawn)
              continue;
            auto png = drawn->encodePng();
            pictures += png.has_value();
            benchmark::DoNotOptimize(png);
          }
        }
      }
    }
  }
  state.counters["pictures"] = static_cast<double>(pictures);
}

void BM_ReloadDrawingEverything(benchmark::State& state) {
  reload(state, Drawing::everything);
}
BENCHMARK(BM_ReloadDrawingEverything)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ReloadLayingOut(benchmark::State& state) {
  reload(state, Drawing::layoutOnly);
}
BENCHMARK(BM_ReloadLayingOut)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ReloadDrawingNothing(benchmark::State& state) {
  reload(state, Drawing::nothing);
}
BENCHMARK(BM_ReloadDrawingNothing)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace tessary
