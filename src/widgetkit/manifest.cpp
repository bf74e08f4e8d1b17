/*
 * Converts widget details, requests, entries and renders into JsonValue trees, without writing any
 * text itself. manifestJson nests the results of widgetInfoJson and entryJson, and entryJson in
 * turn uses renderJson. Most optional parts are left out when absent, but widgetURL and a
 * request's entries are written as null.
 */
#include "widgetkit/manifest.h"

#include <chrono>
#include <ctime>

namespace tessary::widgetkit {

std::string formatManifestDate(TimePoint date) {
  // Rounding down matters before 1970: half a second before the epoch becomes 23:59:59 of the
  // previous day, not midnight.
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
  // The conversion is to UTC, as the literal Z in the format promises. A four-digit year gives 20
  // characters, well within the buffer.
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

JsonValue widgetInfoJson(const WidgetInfo& widget) {
  JsonArray families;
  for (WidgetFamily family : widget.families) {
    families.emplace_back(std::string(widgetFamilyName(family)));
  }
  return JsonObject{{"kind", widget.kind},
                    {"displayName", widget.displayName},
                    {"description", widget.description},
                    {"families", std::move(families)}};
}

namespace {

JsonValue renderJson(const EntryRender& render) {
  JsonArray links;
  for (const TapLink& link : render.links) {
    // The live page's script reads rect by position, as left, top, width and height, and skips a
    // link whose rect does not have exactly four numbers.
    JsonObject object{
        {"url", link.url},
        {"rect", JsonArray{link.x, link.y, link.width, link.height}},
    };
    if (!link.label.empty())
      object.emplace_back("label", link.label);
    links.emplace_back(std::move(object));
  }
  JsonObject object;
  if (!render.png.empty())
    object.emplace_back("png", render.png);
  if (render.pngDark)
    object.emplace_back("pngDark", *render.pngDark);
  // Written even without an address, so a reader finds the member in every render.
  object.emplace_back("widgetURL",
                      render.widgetURL ? JsonValue(*render.widgetURL) : JsonValue(nullptr));
  object.emplace_back("links", std::move(links));
  if (!render.spoken.empty())
    object.emplace_back("spoken", render.spoken);
  return object;
}

}  // namespace

JsonValue entryJson(const ManifestEntry& entry) {
  JsonObject object{{"date", formatManifestDate(entry.date)}};
  // The entry's own fields follow the date in their given order. Nothing merges names, so a field
  // called "date" would appear as a second one.
  object.insert(object.end(), entry.description.begin(), entry.description.end());
  if (!entry.renders.empty()) {
    JsonObject renders;
    for (const EntryRender& render : entry.renders) {
      // Renders are keyed by family, so an entry should have at most one for each.
      renders.emplace_back(std::string(widgetFamilyName(render.family)), renderJson(render));
    }
    object.emplace_back("renders", std::move(renders));
  }
  return object;
}

JsonValue manifestJson(const WidgetInfo& widget, const std::vector<ManifestRequest>& requests) {
  JsonArray requestValues;
  for (const ManifestRequest& request : requests) {
    JsonObject value{{"request", request.request}};
    if (request.policy)
      value.emplace_back("policy", std::string(reloadPolicyName(*request.policy)));
    if (request.entries) {
      JsonArray entries;
      for (const ManifestEntry& entry : *request.entries)
        entries.push_back(entryJson(entry));
      value.emplace_back("entries", std::move(entries));
    } else {
      // Null records that no answer came, while an empty array records an answer without entries.
      value.emplace_back("entries", nullptr);
    }
    requestValues.emplace_back(std::move(value));
  }
  return JsonObject{{"widget", widgetInfoJson(widget)}, {"requests", std::move(requestValues)}};
}

}  // namespace tessary::widgetkit
