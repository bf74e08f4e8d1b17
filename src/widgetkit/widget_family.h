// The sizes a widget can be shown in, with the names the host writes in its files
// ("systemSmall", "systemMedium", "systemLarge").
//
//   auto family = tessary::widgetkit::widgetFamilyNamed("systemLarge");  // systemLarge
//
// Plain values and pure functions; usable from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace tessary::widgetkit {

enum class WidgetFamily { systemSmall, systemMedium, systemLarge };

std::string_view widgetFamilyName(WidgetFamily family);
std::optional<WidgetFamily> widgetFamilyNamed(std::string_view name);

}  // namespace tessary::widgetkit
