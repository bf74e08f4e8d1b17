// The offline demo: the API emulator on a loopback port, a demo account signed in through a
// demo app-group root (kept between runs, so that a second run within 180 seconds is
// answered from the cache file), and the settings pointed at both. With a time lapse
// (--demo-hour) the demo runs in a world of its own, made anew each run.
//
//   auto demo = prepareDemo(options, settings, clock);   // keep *demo alive meanwhile
//
// Called once on the main thread before the widget starts.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "base/clock.h"
#include "platform/settings.h"
#include "widgetkit/host_options.h"

namespace tessary::demo {

std::expected<std::shared_ptr<void>, std::string> prepareDemo(const widgetkit::HostOptions& options,
                                                              Settings& settings,
                                                              const Clock& clock);

}  // namespace tessary::demo
