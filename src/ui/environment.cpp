/*
 * Applies one modifier to a by-value copy of the text environment and returns that copy, leaving
 * the caller's untouched. Bold and redaction are only ever switched on, so no inner modifier can
 * undo them.
 */
#include "ui/environment.h"

namespace tessary::ui {

TextEnvironment environmentInside(TextEnvironment outside, const Modifier& modifier) {
  // No catch-all: a new modifier kind needs its own decision here.
  std::visit(Overloaded{
                 [&](const FontModifier& m) { outside.font = m.font; },
                 [&](const BoldModifier&) { outside.isBold = true; },
                 [&](const LineLimitModifier& m) { outside.lineLimit = m.lines; },
                 [&](const ForegroundColorModifier& m) { outside.color = m.color; },
                 [&](const RedactedModifier&) { outside.isRedacted = true; },
                 [](const FrameModifier&) {},
                 [](const PaddingModifier&) {},
                 [](const ClipShapeModifier&) {},
                 [](const ShadowModifier&) {},
                 [](const WidgetURLModifier&) {},
             },
             modifier);
  return outside;
}

}  // namespace tessary::ui
