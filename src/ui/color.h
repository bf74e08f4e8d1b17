// Colours of the view layer: fixed RGBA values or names resolved against the asset colour
// catalogue (assets/colors.json) for the light or dark scheme at drawing time.
//
//   Text::verbatim(name).foregroundColor(Color::secondaryLabel());
//
// Colours are plain values; any thread may use them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary::ui {

enum class ColorScheme { light, dark };

// Straight (not premultiplied) components in 0...1.
struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

class Color {
 public:
  // A colour of the asset catalogue, e.g. "ShadowColor", "CellColor", "label".
  static Color named(std::string name) { return Color(std::move(name), {}); }
  static Color rgba(double red, double green, double blue, double alpha = 1) {
    return Color({}, Rgba{red, green, blue, alpha});
  }
  // The platform's semantic label colours.
  static Color label() { return named("label"); }
  static Color secondaryLabel() { return named("secondaryLabel"); }
  static Color tertiaryLabel() { return named("tertiaryLabel"); }

  // The catalogue name, empty for a fixed colour.
  const std::string& name() const { return name_; }
  bool isNamed() const { return !name_.empty(); }
  // Fixed colours answer their value; named ones look themselves up in the catalogue and
  // answer opaque magenta when the name is unknown, so a typo shows on screen.
  Rgba resolve(ColorScheme scheme) const;

  friend bool operator==(const Color&, const Color&) = default;

 private:
  Color(std::string name, Rgba value) : name_(std::move(name)), value_(value) {}
  std::string name_;
  Rgba value_;
};

// The catalogue's value of a name, or nothing when the catalogue lacks it.
std::optional<Rgba> catalogColor(std::string_view name, ColorScheme scheme);

}  // namespace tessary::ui
