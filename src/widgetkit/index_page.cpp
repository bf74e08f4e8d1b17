/*
 * Writes one HTML document with an inline style sheet into a string stream: a heading, a section
 * per request, a box per entry and a figure per render. indexPage walks the nested lists in the
 * order given and hands each render to writeRender, with the size displaySize returns for its
 * family. The links writeRender places rely on the .widget and .tap rules that indexPage puts in
 * the head.
 */
#include "widgetkit/index_page.h"

#include <sstream>

#include "base/html_text.h"
#include "base/web_scheme.h"

namespace tessary::widgetkit {
namespace {

void writeRender(std::ostringstream& page, const EntryRender& render, SizePoints size) {
  // The box needs its own size: a link around the picture is positioned absolutely and would give
  // it no height.
  page << "<figure><div class=\"widget\" style=\"width:" << size.width
       << "px;height:" << size.height << "px\">";
  if (render.widgetURL && isWebAddress(*render.widgetURL)) {
    page << "<a class=\"tap\" href=\"" << htmlEscaped(*render.widgetURL) << "\" title=\""
         << htmlEscaped(*render.widgetURL) << "\" style=\"left:0;top:0;width:100%;height:100%\">";
  }
  page << "<img src=\"" << htmlEscaped(render.png) << "\" width=\"" << size.width << "\" height=\""
       << size.height << "\" alt=\"" << htmlEscaped(render.png) << "\">";
  // This must repeat the test that opened the link. The link ends here because HTML links cannot
  // nest; the tap links follow as siblings and, coming later, lie on top of it.
  if (render.widgetURL && isWebAddress(*render.widgetURL))
    page << "</a>";
  for (const TapLink& link : render.links) {
    // Escaping only keeps an address inside its attribute, so the kind of address is tested
    // separately. A skipped link leaves its area to whatever lies beneath.
    if (!isWebAddress(link.url))
      continue;
    page << "<a class=\"tap link\" href=\"" << htmlEscaped(link.url) << "\" title=\""
         << htmlEscaped(link.url) << "\" style=\"left:" << link.x << "px;top:" << link.y
         << "px;width:" << link.width << "px;height:" << link.height << "px\"></a>";
  }
  page << "</div><figcaption>" << widgetFamilyName(render.family) << "</figcaption></figure>";
}

}  // namespace

std::string indexPage(const WidgetInfo& widget, const std::vector<ManifestRequest>& requests,
                      const std::function<SizePoints(WidgetFamily)>& displaySize) {
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>"
       << htmlEscaped(widget.displayName) << "</title><style>"
       << "body{font-family:sans-serif;background:#e9e9ee;margin:24px}"
       << "section{margin-bottom:32px}.entries{display:flex;flex-wrap:wrap;gap:24px}"
       << ".entry{background:#fff;border-radius:12px;padding:12px}"
       << "figure{margin:8px 0}.widget{position:relative}"
       << ".tap{position:absolute;display:block}.link:hover{outline:2px solid #0a84ff}"
       << "figcaption,.date{color:#666;font-size:12px}</style></head><body>\n";
  page << "<h1>" << htmlEscaped(widget.displayName) << "</h1><p>" << htmlEscaped(widget.description)
       << " (" << htmlEscaped(widget.kind) << ")</p>\n";
  for (const ManifestRequest& request : requests) {
    page << "<section><h2>" << htmlEscaped(request.request) << "</h2>";
    // Absent entries mean no answer; an empty list is an answer and gives an empty row. This
    // branch closes its own section, as it skips the closing tags below.
    if (!request.entries) {
      page << "<p>No answer.</p></section>\n";
      continue;
    }
    page << "<div class=\"entries\">";
    for (const ManifestEntry& entry : *request.entries) {
      // The date goes in unescaped, since its format yields only digits and fixed punctuation.
      page << "<div class=\"entry\"><div class=\"date\">" << formatManifestDate(entry.date)
           << "</div>";
      for (const EntryRender& render : entry.renders) {
        writeRender(page, render, displaySize(render.family));
      }
      page << "</div>";
    }
    page << "</div></section>\n";
  }
  page << "</body></html>\n";
  return page.str();
}

}  // namespace tessary::widgetkit
