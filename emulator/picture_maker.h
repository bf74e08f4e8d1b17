// Profile pictures for the sample accounts: a coloured square with a simple geometric mark,
// drawn anti-aliased and encoded as PNG. The same seed always gives the same bytes.
//
//   auto png = tessary::emulator::makeAvatarPNG(user.pictureSeed, 48);
//
// Pure functions of their arguments; safe to call from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tessary::emulator {

inline constexpr int kNormalPictureSize = 48;  // the "_normal" rendition
inline constexpr int kFullPictureSize = 400;   // the picture without a size suffix

// Straight RGBA pixels, row by row, `size` x `size`.
std::vector<std::uint8_t> drawAvatar(std::uint64_t seed, int size);

// A PNG whose header claims `width` x `height` RGBA pixels, all transparent, followed by a
// zlib stream of about `compressedBytes` that inflates some 150 times larger and then stops
// short of the claimed size: a decompression bomb for testing decoders' limits.
std::vector<std::uint8_t> makeOversizedPNG(std::uint32_t width, std::uint32_t height,
                                           std::size_t compressedBytes);

// The picture as PNG bytes; fails only when the size is out of range (1 to 4096) or the
// encoder refuses.
std::expected<std::vector<std::uint8_t>, std::string> makeAvatarPNG(std::uint64_t seed, int size);

}  // namespace tessary::emulator
