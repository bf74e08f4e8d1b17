// What a desktop window draws: the entry's picture from the same renderer as the pictures on
// disk, one to one with the window's device pixels, the placeholder's reason written on it
// when stale, and the stale mark (an amber disc in the top right corner).
//
//   w.area = gtk_drawing_area_new();
//   drawPictureIn(w);                          // the area shows w.picture from now on
//   w.mark = makeStaleMark();                  // hidden until the entry is stale
//   if (drawPicture(w, scale, scheme)) gtk_widget_queue_draw(w.area);
//
// Desktop thread only.
#pragma once

#include <gtk/gtk.h>

#include "ui/color.h"
#include "widgetkit/desktop/widget_window.h"

namespace tessary::widgetkit::desktop {

// The window's drawing area paints the window's picture (and the placeholder's reason).
void drawPictureIn(WidgetWindow& w) REQUIRES(desktopThread);

// The shown view drawn again when the entry, the scale or the scheme changed since the
// picture in hand; false (with a warning) when it could not be drawn.
bool drawPicture(WidgetWindow& w, int scale, ui::ColorScheme scheme) REQUIRES(desktopThread);

// The stale mark's own widget, a square at the top right corner, hidden: a widget of its own
// so that the pointer over it shows why and a screen reader finds it.
GtkWidget* makeStaleMark() REQUIRES(desktopThread);

}  // namespace tessary::widgetkit::desktop
