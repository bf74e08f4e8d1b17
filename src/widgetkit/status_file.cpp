/*
 * Writes just the frame's status, as JSON text ending in a newline, over current.json; each frame
 * writes the whole file, so a failed write needs no repair.
 */
#include "widgetkit/status_file.h"

#include <string>

#include "base/files.h"
#include "widgetkit/json_tree.h"

namespace tessary::widgetkit {

StatusFile::StatusFile(std::filesystem::path folder, std::ostream* log)
    : path_(std::move(folder) / "current.json"), lines_(log) {}

void StatusFile::show(const SurfaceFrame& frame) {
  const std::string text = toJsonText(watchStatusJson(frame.status)) + '\n';
  if (auto written = writeFileAtomically(path_, text, 0600); !written)
    lines_.line("host: " + written.error().message());
}

}  // namespace tessary::widgetkit
