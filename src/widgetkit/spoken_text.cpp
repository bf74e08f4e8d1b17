/*
 * Joins the texts collected from a view tree, for the whole view or per link.
 */
#include "widgetkit/spoken_text.h"

#include "ui/inspect.h"

namespace tessary::widgetkit {

std::string spokenText(const ui::View& view) {
  std::string spoken;
  for (const ui::TextInfo& text : ui::collectTexts(view)) {
    // Skipped before the separator, so "Ada", "", "Hello" gives "Ada, Hello".
    if (text.environment.isRedacted || text.shown.empty())
      continue;
    if (!spoken.empty())
      spoken += ", ";
    spoken += text.shown;
  }
  return spoken;
}

std::vector<std::string> spokenLinkTexts(const ui::View& view) {
  std::vector<std::string> spoken;
  // A link without readable text still adds an empty string, keeping positions aligned.
  for (const ui::View& link : ui::findAll(view, ui::ViewKind::link))
    spoken.push_back(spokenText(link));
  return spoken;
}

}  // namespace tessary::widgetkit
