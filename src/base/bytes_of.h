// A short literal as the 64-bit word a little-endian load of its bytes gives: what a text is
// compared with in one load (the "https://" of an address, the "&amp;" of a reference).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessary {

template <std::size_t N>
constexpr std::uint64_t bytesOf(const char (&text)[N]) {
  static_assert(N <= 9, "at most eight bytes fit a word");
  std::uint64_t word = 0;
  for (std::size_t i = N - 1; i-- > 0;)
    word = (word << 8) | static_cast<unsigned char>(text[i]);
  return word;
}

}  // namespace tessary
