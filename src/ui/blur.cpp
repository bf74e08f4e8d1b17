#include "ui/blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tessary::ui {
namespace {

// The rounded mean of a window's sum, looked up: the sums are small and the divisor changes
// per pass, so a table beats a division per sample.
std::vector<std::uint8_t> windowMeans(int window) {
  std::vector<std::uint8_t> means(static_cast<std::size_t>(255 * window + 1));
  for (std::size_t sum = 0; sum < means.size(); ++sum)
    means[sum] = static_cast<std::uint8_t>((static_cast<int>(sum) + window / 2) / window);
  return means;
}

// One pass of a box blur of width 2 * radius + 1 along rows or columns. The window starts
// centred on the first sample, with zeros outside the surface. Columns are walked a row at a
// time with a running sum per column, which keeps the reads in order.
void boxBlur(std::vector<std::uint8_t>& alpha, std::vector<std::uint8_t>& scratch, int width,
             int height, int stride, int radius, bool horizontal) {
  const std::vector<std::uint8_t> means = windowMeans(2 * radius + 1);
  const auto at = [stride](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
           static_cast<std::size_t>(x);
  };
  if (horizontal) {
    for (int y = 0; y < height; ++y) {
      int sum = 0;
      for (int k = 0; k <= radius && k < width; ++k)
        sum += alpha[at(k, y)];
      for (int x = 0; x < width; ++x) {
        scratch[at(x, y)] = means[static_cast<std::size_t>(sum)];
        if (x + radius + 1 < width)
          sum += alpha[at(x + radius + 1, y)];
        if (x - radius >= 0)
          sum -= alpha[at(x - radius, y)];
      }
    }
  } else {
    std::vector<int> sums(static_cast<std::size_t>(width), 0);
    for (int k = 0; k <= radius && k < height; ++k) {
      for (int x = 0; x < width; ++x)
        sums[static_cast<std::size_t>(x)] += alpha[at(x, k)];
    }
    for (int y = 0; y < height; ++y) {
      const bool enters = y + radius + 1 < height;
      const bool leaves = y - radius >= 0;
      for (int x = 0; x < width; ++x) {
        int& sum = sums[static_cast<std::size_t>(x)];
        scratch[at(x, y)] = means[static_cast<std::size_t>(sum)];
        if (enters)
          sum += alpha[at(x, y + radius + 1)];
        if (leaves)
          sum -= alpha[at(x, y - radius)];
      }
    }
  }
  alpha.swap(scratch);
}

// Box widths whose three passes approximate a Gaussian of the deviation (in pixels).
std::array<int, 3> boxRadii(double sigma) {
  const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0)
    --lower;
  const int upper = lower + 2;
  const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) /
                              (-4.0 * lower - 4));
  std::array<int, 3> radii{};
  for (int i = 0; i < 3; ++i)
    radii[static_cast<std::size_t>(i)] = ((i < m ? lower : upper) - 1) / 2;
  return radii;
}

}  // namespace

void blurAlpha(std::span<std::uint8_t> alpha, int width, int height, int stride, double sigma) {
  if (!(sigma > 0) || width <= 0 || height <= 0)
    return;
  std::vector<std::uint8_t> blurred(alpha.begin(), alpha.end());
  std::vector<std::uint8_t> scratch(blurred.size(), 0);
  for (const int radius : boxRadii(sigma)) {
    if (radius <= 0)
      continue;
    boxBlur(blurred, scratch, width, height, stride, radius, true);
    boxBlur(blurred, scratch, width, height, stride, radius, false);
  }
  std::copy(blurred.begin(), blurred.end(), alpha.begin());
}

}  // namespace tessary::ui
