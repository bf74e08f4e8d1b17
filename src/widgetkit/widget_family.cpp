/*
 * Maps sizes to names and back through one table, so both directions agree.
 */
#include "widgetkit/widget_family.h"

#include <array>
#include <utility>

namespace tessary::widgetkit {
namespace {

constexpr std::array<std::pair<WidgetFamily, std::string_view>, 3> kNames{{
    {WidgetFamily::systemSmall, "systemSmall"},
    {WidgetFamily::systemMedium, "systemMedium"},
    {WidgetFamily::systemLarge, "systemLarge"},
}};

}  // namespace

std::string_view widgetFamilyName(WidgetFamily family) {
  for (const auto& [value, name] : kNames) {
    if (value == family)
      return name;
  }
  // Reached by a value outside the table; widgetFamilyNamed does not accept this name back.
  return "unknown";
}

std::optional<WidgetFamily> widgetFamilyNamed(std::string_view name) {
  for (const auto& [value, known] : kNames) {
    // The match is exact, case included: "systemlarge" gives nothing.
    if (known == name)
      return value;
  }
  return std::nullopt;
}

}  // namespace tessary::widgetkit
