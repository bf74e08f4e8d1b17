/*
 * Flattens the host's status into one JSON object, with the shown entry's members placed beside
 * the status fields instead of nested under a key.
 */
#include "widgetkit/watch_status.h"

namespace tessary::widgetkit {
namespace {

JsonValue dateOrNull(const std::optional<TimePoint>& date) {
  // nextReloadAfterAnswer returns max() for "no reload", which is written as null like a missing
  // date.
  if (!date || *date == TimePoint::max())
    return nullptr;
  return formatManifestDate(*date);
}

}  // namespace

JsonValue watchStatusJson(const WatchStatus& status) {
  JsonObject object{{"request", status.request},
                    {"entry", static_cast<std::int64_t>(status.index)}};
  // Needs a name of its own: `members` refers into its storage and is read on the next line.
  const JsonValue described = entryJson(status.entry);
  const auto& members = std::get<JsonObject>(described.storage());
  object.insert(object.end(), members.begin(), members.end());
  object.emplace_back("answeredAt", dateOrNull(status.answeredAt));
  object.emplace_back("stale", status.stale);
  object.emplace_back("reason", status.stale ? JsonValue(status.reason) : JsonValue(nullptr));
  object.emplace_back("nextEntryAt", dateOrNull(status.nextEntryAt));
  object.emplace_back("nextReloadAt", dateOrNull(status.nextReloadAt));
  object.emplace_back("reloading", status.reloading);
  object.emplace_back("now", formatManifestDate(status.now));
  object.emplace_back("clockRate", status.clockRate);
  object.emplace_back("shown", static_cast<std::int64_t>(status.shown));
  return object;
}

}  // namespace tessary::widgetkit
