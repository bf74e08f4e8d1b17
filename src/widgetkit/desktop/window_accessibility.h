// What a desktop window tells screen readers and the pointer: a focusable link per tap target
// over the picture, named by the texts it shows; the window's name and, when stale, why it is
// not up to date; the same reason as the tooltip of the picture, its links and the stale mark.
//
//   buildLinks(w);          // after a new entry was drawn (w.picture holds its tap targets)
//   describeStale(w);       // after w.stale or w.reason changed
//
// Desktop thread only.
#pragma once

#include "widgetkit/desktop/widget_window.h"

namespace tessary::widgetkit::desktop {

// The link buttons for the picture in hand: the whole widget for its widgetURL, each card for
// its link, each labelled with what a screen reader speaks for it.
void buildLinks(WidgetWindow& w) REQUIRES(desktopThread);

// The window's accessible label (its title) and description ("Not updated: <reason>" when
// stale).
void describeWindow(WidgetWindow& w) REQUIRES(desktopThread);

// The stale reason as tooltip and description of the picture, the links and the mark, and the
// mark shown only while stale.
void describeStale(WidgetWindow& w) REQUIRES(desktopThread);

}  // namespace tessary::widgetkit::desktop
