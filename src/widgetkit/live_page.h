// The live page's three resources: the HTML shell (with the status it starts from, so that a
// widget shows before any script runs), its script and its style. The script shows the
// entry's pictures in the light or dark rendering that matches the browser's colour scheme,
// lays the tap targets over them as real links, keeps the status texts beside the widgets and
// follows the host's events, all through DOM text and attributes, never through markup.
//
//   std::string html = livePageHtml(info, board.status());
//
// Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "widgetkit/timeline.h"
#include "widgetkit/widget_family.h"

namespace tessary::widgetkit {

struct LiveFamily {
  WidgetFamily family = WidgetFamily::systemMedium;
  SizePoints size;  // points: the size the picture is shown at
};

struct LivePageInfo {
  std::string title;
  std::vector<LiveFamily> families;
};

std::string livePageHtml(const LivePageInfo& info, std::string_view statusJson);
std::string_view livePageScript();
std::string_view livePageStyle();

// JSON text that can stand inside a <script> element: < > & as \u escapes (valid JSON, since
// those characters occur only inside strings), so no text can close the element.
std::string scriptSafeJson(std::string_view json);

}  // namespace tessary::widgetkit
