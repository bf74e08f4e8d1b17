// Where the asset catalogue (colours, images, the font rules, translations) lives: beside an
// installed program in PREFIX/share/tessary/assets, else the source tree's assets folder the
// program was built from, so that a build runs in place and an install runs on its own.
//
//   std::filesystem::path colors = assetsFolder() / "colors.json";
//
// Worked out once, on first use; safe from any thread.
#pragma once

#include <filesystem>

namespace tessary::ui {

const std::filesystem::path& assetsFolder();

// The folder an installed program's assets sit in, given the program's own file:
// PROGRAM/../../share/tessary/assets.
std::filesystem::path installedAssetsFolder(const std::filesystem::path& program);

}  // namespace tessary::ui
