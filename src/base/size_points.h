// A width and a height in points, the unit in which views are laid out and widgets are sized;
// the one size type from the settings file through the host to the renderer.
//
//   SizePoints medium{338, 158};
//
// A plain value.
#pragma once

namespace tessary {

struct SizePoints {
  double width = 0;
  double height = 0;
  friend bool operator==(const SizePoints&, const SizePoints&) = default;
};

}  // namespace tessary
