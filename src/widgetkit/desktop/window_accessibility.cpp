/*
 * Lays link buttons with empty labels over the drawn picture and keeps names, descriptions and
 * tooltips in step with the window's state. buildLinks makes the buttons from the picture and its
 * view, both of which must be set; describeStale then walks those same buttons, so it has to run
 * again after a rebuild to give the new ones the reason.
 */
#include "widgetkit/desktop/window_accessibility.h"

#include <cmath>
#include <string>
#include <vector>

#include "widgetkit/spoken_text.h"

namespace tessary::widgetkit::desktop {

void buildLinks(WidgetWindow& w) {
  // Removing a child makes the next one first, so this ends when none is left.
  while (GtkWidget* child = gtk_widget_get_first_child(w.links))
    gtk_fixed_remove(GTK_FIXED(w.links), child);
  auto add = [&](const std::string& url, const ui::Rect& rect, const std::string& spoken)
                 REQUIRES(desktopThread) {
                   GtkWidget* link = gtk_link_button_new_with_label(url.c_str(), "");
                   gtk_widget_add_css_class(link, "tessary-link");
                   gtk_widget_set_size_request(link, static_cast<int>(std::lround(rect.width)),
                                               static_cast<int>(std::lround(rect.height)));
                   gtk_accessible_update_property(
                       GTK_ACCESSIBLE(link), GTK_ACCESSIBLE_PROPERTY_LABEL, spoken.c_str(), -1);
                   gtk_fixed_put(GTK_FIXED(w.links), link, rect.x, rect.y);
                 };
  const ui::RenderResult& picture = *w.picture;
  // Added before the cards: GtkFixed stacks later children on top, so a click on a card reaches
  // its own link and not this one.
  if (picture.widgetURL)
    add(*picture.widgetURL, ui::Rect{0, 0, w.size.width, w.size.height}, spokenText(*w.view));
  const std::vector<std::string> spoken = spokenLinkTexts(*w.view);
  for (std::size_t index = 0; index < picture.links.size(); ++index) {
    // Texts pair with links by index; with three links and two texts, the third gets an empty
    // label.
    add(picture.links[index].url, picture.links[index].rect,
        index < spoken.size() ? spoken[index] : std::string());
  }
  w.linksBuilt = true;
}

void describeWindow(WidgetWindow& w) {
  const char* title = gtk_window_get_title(GTK_WINDOW(w.window));
  const std::string description = w.stale ? "Not updated: " + w.reason : "";
  gtk_accessible_update_property(GTK_ACCESSIBLE(w.window), GTK_ACCESSIBLE_PROPERTY_LABEL, title,
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, description.c_str(), -1);
}

void describeStale(WidgetWindow& w) {
  const std::string tip = w.stale ? "Not updated: " + w.reason : std::string();
  for (GtkWidget* child = gtk_widget_get_first_child(w.links); child;
       child = gtk_widget_get_next_sibling(child)) {
    // Null removes the tooltip, so a reason does not linger once the entry is fresh.
    gtk_widget_set_tooltip_text(child, w.stale ? tip.c_str() : nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(child), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   tip.c_str(), -1);
  }
  gtk_widget_set_tooltip_text(w.area, w.stale ? tip.c_str() : nullptr);
  gtk_widget_set_tooltip_text(w.mark, w.stale ? tip.c_str() : nullptr);
  gtk_accessible_update_property(GTK_ACCESSIBLE(w.mark), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 w.stale ? w.reason.c_str() : "", -1);
  gtk_widget_set_visible(w.mark, w.stale);
}

}  // namespace tessary::widgetkit::desktop
