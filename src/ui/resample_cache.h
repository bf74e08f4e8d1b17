// Drawing a picture scaled, filtered the same way on both paths: straight through the current
// transform, or copied from the last resampling of that picture to that device size, kept per
// thread (a widget draws the same picture again at the same size: its shadow, the entry in its
// other family; the high-quality downscale of a full-size picture is a render's costliest step).
//
//   if (!paintResampled(cr, picture)) paintFiltered(cr, picture);
//
// Each thread keeps its own last resampling; a context is used by the thread that owns it.
#pragma once

#include <cairo.h>

#include "platform/image.h"

namespace tessary::ui {

// Paints the picture through `cr`'s current transform, filtered and with its edge pixels
// extended, so that a scaled picture keeps its border colour at the frame's edge.
void paintFiltered(cairo_t* cr, const tessary::Image& picture);

// When the current transform is a plain scale that puts the picture on whole device pixels,
// paints the calling thread's resampling of it (made now when it is not the last one) and
// answers true; otherwise paints nothing and answers false. Leaves the context's transform as
// the identity when it paints.
bool paintResampled(cairo_t* cr, const tessary::Image& picture);

// The picture resampled to width by height pixels the way paintResampled draws it at that
// device size, so that drawing the result at its own size gives the same pixels as drawing
// the picture there. The empty image when either side is not positive or the pixels cannot
// be had.
tessary::Image resampled(const tessary::Image& picture, int width, int height);

}  // namespace tessary::ui
