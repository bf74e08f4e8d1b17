// A page for a quick look in a browser: every drawn entry side by side, in each family, with
// its tap targets laid over the picture as links.
//
//   std::string html = indexPage(widget, requests, displaySize);
//
// A pure function.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "widgetkit/manifest.h"
#include "widgetkit/timeline.h"

namespace tessary::widgetkit {

std::string indexPage(const WidgetInfo& widget, const std::vector<ManifestRequest>& requests,
                      const std::function<SizePoints(WidgetFamily)>& displaySize);

}  // namespace tessary::widgetkit
