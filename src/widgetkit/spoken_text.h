// What a screen reader says for a drawn view and for each of its links: the view tree's own
// shown texts (author name, @handle, the tweet as drawn), read in drawing order, so that the
// desktop windows and the live page speak the same words as the picture shows.
//
//   std::string name = spokenText(view);            // "Ada, @ada, Hello"
//   std::vector<std::string> cards = spokenLinkTexts(view);
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "ui/view.h"

namespace tessary::widgetkit {

// The shown texts that are not redacted, joined by ", ".
std::string spokenText(const ui::View& view);
// spokenText of every link, in the order the layout reports the links' targets.
std::vector<std::string> spokenLinkTexts(const ui::View& view);

}  // namespace tessary::widgetkit
