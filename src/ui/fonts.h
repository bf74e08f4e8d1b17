// The widget's fixed font set: Inter for Latin, Greek and Cyrillic, Noto Sans and its script
// families (Arabic, Hebrew, Indic, Thai, ...), Noto Sans CJK and Noto Color Emoji, made the
// process's fontconfig configuration so that drawing never depends on the machine's fonts.
//
//   PangoContext* context = threadTextContext();  // after installPrivateFonts() succeeded
//
// installPrivateFonts() is thread-safe and does its work once; the font map and context are
// per thread (Pango's objects are not shared between threads).
#pragma once

#include <pango/pango.h>

#include <expected>
#include <string>
#include <vector>

#include "base/mutex.h"

namespace tessary::ui {

// The family every text is set in; fallback to the other fonts of the set follows it.
inline constexpr const char* kTextFamily = "Tessary Text";

// The font files of the set that exist on this machine.
const std::vector<std::string>& privateFontFiles();

// Installs the set once per process; answers why it could not (no font file, bad config).
std::expected<void, std::string> installPrivateFonts();

// The calling thread's Pango context on the private font set, with hinting off and glyph
// positions unrounded so that measurements in points do not depend on the drawing scale.
// Null when the font set could not be installed.
PangoContext* threadTextContext();

// Held around every use of the text engine: shaping, measuring, drawing text and releasing a
// shaped layout. Each thread has its own font map, but cairo keeps one FreeType face per font
// file for all of them, and FreeType is not safe to use from two threads at once on one face
// (the host lays entries out while the page server draws a picture and the windows draw).
// Recursive: a render takes it and so do the shaping calls under it.
RecursiveMutex& textEngineMutex();

}  // namespace tessary::ui
