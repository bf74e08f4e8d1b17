// The asset catalogue's images: assets/<name>.png, drawn at three pixels per point.
//
//   if (auto icon = assetImage("Icon")) draw(*icon);
//
// Thread-safe; each image is decoded once per process.
#pragma once

#include <optional>
#include <string>

#include "platform/image.h"

namespace tessary::ui {

inline constexpr double kAssetPixelsPerPoint = 3;

// The decoded image (premultiplied ARGB32), or nothing when the catalogue has no such image.
std::optional<tessary::Image> assetImage(const std::string& name);

}  // namespace tessary::ui
