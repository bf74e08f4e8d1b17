// The status file: DIR/current.json, what a watching host shows right now in the form
// watchStatusJson gives (the shown entry, stale and why, the next entry and reload), rewritten
// whole at each change for scripts and the GNOME Shell extension to read.
//
//   StatusFile file(outDir, &std::cerr);
//   services.surfaces.push_back(&file);
//
// Owner-only (0600; it holds the account's tweets). A file that cannot be written is said in
// one line on the log and tried again at the next change.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "base/line_writer.h"
#include "widgetkit/surface.h"

namespace tessary::widgetkit {

class StatusFile final : public Surface {
 public:
  StatusFile(std::filesystem::path folder, std::ostream* log);

  void show(const SurfaceFrame& frame) override;
  bool drawsViews() const override { return false; }

 private:
  std::filesystem::path path_;
  LineWriter lines_;
};

}  // namespace tessary::widgetkit
