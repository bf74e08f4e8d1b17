// A soft blur of an 8-bit alpha mask (a shadow's), by three box passes per axis that come close
// to a Gaussian of the given deviation, with zeros outside the mask.
//
//   blurAlpha({data, size_t(stride) * height}, width, height, stride, sigmaInPixels);
//
// Works on the caller's buffer only; any thread, one call per buffer at a time.
#pragma once

#include <cstdint>
#include <span>

namespace tessary::ui {

// Blurs the rows of `alpha` (width samples each, `stride` bytes apart) in place. A deviation
// of zero or less leaves them as they are.
void blurAlpha(std::span<std::uint8_t> alpha, int width, int height, int stride, double sigma);

}  // namespace tessary::ui
