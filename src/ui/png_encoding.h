// PNG bytes of a drawn picture: premultiplied ARGB32 turned into straight 8-bit RGBA, written
// with libpng at its fastest compression (the host encodes every entry of every family).
//
//   auto bytes = encodePng(result.pixels);  // std::expected<std::vector<std::uint8_t>, ...>
//
// Each call has its own libpng writer; calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "platform/image.h"
#include "ui/render_error.h"

namespace tessary::ui {

// PNG bytes of a premultiplied ARGB32 picture (zlib level 1, the sub filter). An empty picture
// has no PNG form.
std::expected<std::vector<std::uint8_t>, RenderError> encodePng(const tessary::Image& image);

}  // namespace tessary::ui
