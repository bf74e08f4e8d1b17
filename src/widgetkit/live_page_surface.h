// The live page as a surface: each frame goes onto the board the page's server reads (the
// status as JSON text and the change's event), and a new entry brings its pictures, each made
// when a page first asks for it: read back from the output folder when --out wrote it there,
// otherwise drawn from the entry's view in the page's colour scheme.
//
//   LiveBoard board;
//   LivePageSurface page(board, {.render = services.render, .folder = outDir});
//   services.surfaces.push_back(&page);
//
// Called on the host thread; the pictures are made on the thread of the page that asks, and
// may still be asked for after the host has stopped (they hold copies, not the surface).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

#include "base/line_writer.h"
#include "widgetkit/entry_renderer.h"
#include "widgetkit/live_board.h"
#include "widgetkit/live_pictures.h"
#include "widgetkit/surface.h"

namespace tessary::widgetkit {

struct LivePictureSource {
  // Draws a view for a page; empty: only pictures written to the folder are shown.
  EntryRenderer render;
  // The output folder, where --out writes an entry's pictures.
  std::filesystem::path folder;
  std::ostream* log = &std::cerr;
  // Called after each picture drawn for a page, which frees much memory.
  std::function<void()> handBackFreedMemory = [] {};
};

// The status as the page and the GNOME Shell extension read it: the status file's form (its
// reason as it is) and "account", what the last reload found of the account ("usable",
// "gone" or "refused"), so that each can point at the sign-in it offers itself.
JsonValue livePageStatusJson(const SurfaceFrame& frame);

class LivePageSurface final : public Surface {
 public:
  LivePageSurface(LiveBoard& board, LivePictureSource pictures);

  void begin(const SurfaceWidget& widget) override;
  void show(const SurfaceFrame& frame) override;

 private:
  std::shared_ptr<const LivePictures> picturesOf(const SurfaceFrame& frame) const;

  LiveBoard& board_;
  LivePictureSource source_;
  LineWriter lines_;
  std::uint64_t shown_ = 0;  // the entry whose pictures the board has
};

}  // namespace tessary::widgetkit
