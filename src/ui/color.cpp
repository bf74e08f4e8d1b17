/*
 * Turns colours into RGBA values for a scheme. A fixed colour answers at once; a name goes through
 * catalogColor to a map read from colors.json on first use. If that file cannot be read or parsed,
 * the map stays empty for the life of the process and every named colour resolves to magenta.
 */
#include "ui/color.h"

#include "ui/asset_location.h"

#include <simdjson.h>

#include <map>
#include <mutex>

namespace tessary::ui {
namespace {

struct CatalogEntry {
  Rgba light;
  Rgba dark;
};

// Takes #RRGGBB or #RRGGBBAA, with alpha last and 1 when absent. "#FF800080" gives red 1, green
// 128/255 (about 0.502), blue 0 and alpha 0.502.
std::optional<Rgba> parseHex(std::string_view text) {
  if (text.empty() || text.front() != '#')
    return std::nullopt;
  text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8)
    return std::nullopt;
  auto component = [&](std::size_t at) -> std::optional<double> {
    int value = 0;
    for (std::size_t i = at; i < at + 2; ++i) {
      const char c = text[i];
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      value = value * 16 + digit;
    }
    return value / 255.0;
  };
  const auto red = component(0);
  const auto green = component(2);
  const auto blue = component(4);
  const auto alpha = text.size() == 8 ? component(6) : std::optional<double>(1.0);
  if (!red || !green || !blue || !alpha)
    return std::nullopt;
  return Rgba{*red, *green, *blue, *alpha};
}

// The catalogue ships with the program; an entry that does not read is left out.
std::map<std::string, CatalogEntry, std::less<>> loadCatalog() {
  std::map<std::string, CatalogEntry, std::less<>> catalog;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.load((assetsFolder() / "colors.json").string()).get(root))
    return catalog;
  simdjson::dom::object object;
  if (root.get(object))
    return catalog;
  for (auto [name, value] : object) {
    std::string_view light;
    std::string_view dark;
    // A value that is not an object yields an error here too, so it costs only its own entry.
    if (value["light"].get(light) || value["dark"].get(dark))
      continue;
    const auto lightColor = parseHex(light);
    const auto darkColor = parseHex(dark);
    if (!lightColor || !darkColor)
      continue;
    // The name is a view into the parser's memory, which ends with this function, so the map needs
    // its own copy. For a repeated name the first readable entry stays, as emplace does not
    // overwrite.
    catalog.emplace(std::string(name), CatalogEntry{*lightColor, *darkColor});
  }
  return catalog;
}

const std::map<std::string, CatalogEntry, std::less<>>& catalog() {
  static const auto loaded = loadCatalog();
  return loaded;
}

}  // namespace

std::optional<Rgba> catalogColor(std::string_view name, ColorScheme scheme) {
  const auto& entries = catalog();
  const auto found = entries.find(name);
  if (found == entries.end())
    return std::nullopt;
  return scheme == ColorScheme::light ? found->second.light : found->second.dark;
}

Rgba Color::resolve(ColorScheme scheme) const {
  if (name_.empty())
    return value_;
  return catalogColor(name_, scheme).value_or(Rgba{1, 0, 1, 1});
}

}  // namespace tessary::ui
