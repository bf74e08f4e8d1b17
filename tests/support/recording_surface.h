// A surface that keeps every frame it is shown, for tests of what a host hands its surfaces:
// no display, no files, no page.
//
//   RecordingSurface surface;
//   services.surfaces.push_back(&surface);
//   host.runWatch(stop);
//   EXPECT_TRUE(surface.frames().back().status.stale);
//
// Thread-safe: the host's thread may show frames while the test reads them.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "widgetkit/surface.h"

namespace tessary::testing {

class RecordingSurface final : public widgetkit::Surface {
 public:
  // drawsViews: whether the surface asks for the views, as one that draws does.
  explicit RecordingSurface(bool drawsViews = true) : drawsViews_(drawsViews) {}

  void begin(const widgetkit::SurfaceWidget& widget) override {
    std::lock_guard lock(mutex_);
    widget_ = widget;
  }
  void show(const widgetkit::SurfaceFrame& frame) override {
    std::lock_guard lock(mutex_);
    frames_.push_back(frame);
  }
  bool drawsViews() const override { return drawsViews_; }

  // What begin() was told; nothing before it.
  std::optional<widgetkit::SurfaceWidget> widget() const {
    std::lock_guard lock(mutex_);
    return widget_;
  }
  std::vector<widgetkit::SurfaceFrame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  const bool drawsViews_;
  mutable std::mutex mutex_;
  std::optional<widgetkit::SurfaceWidget> widget_;
  std::vector<widgetkit::SurfaceFrame> frames_;
};

}  // namespace tessary::testing
