/*
 * Keeps recent replies in a map by request key, each stamped with the injected clock's time, and
 * converts the whole map to and from JSON. The capture overloads each fill one member of a
 * response and hand it to one store step; the lookups then judge its age against the clock at the
 * moment of asking. Reading works on either a parsed element or raw text: both enter the same
 * templates, which descend from the root through the key/response pairs to the members, while
 * errors gain their path on the way back up. Writing walks the map in the same nesting.
 */
#include "twitter_service/cache/twitter_cache.h"

#include <cmath>

#include "model/field_reading.h"
#include "model/records.h"
#include "model/twitter_date.h"
#include "model/web_address.h"

namespace tessary {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr double kReferenceEpochOffset = 978307200.0;

DecodeError fileError(DecodeError::Reason reason, std::string path, std::string detail) {
  return DecodeError{reason, std::move(path), std::move(detail)};
}

}  // namespace

// Moments before 2001 come out negative; a Unix time of 978307260 s gives 60.
double referenceSecondsFromTimePoint(TimePoint moment) {
  const auto sinceUnix = std::chrono::duration<double>(moment.time_since_epoch()).count();
  return sinceUnix - kReferenceEpochOffset;
}

TimePoint timePointFromReferenceSeconds(double seconds) {
  using Ticks = TimePoint::duration;
  // Rounds to the nearest tick because a double often falls just beside a whole one, and the cast
  // below would truncate it to the tick before.
  const double ticks =
      std::round((seconds + kReferenceEpochOffset) * static_cast<double>(Ticks::period::den) /
                 static_cast<double>(Ticks::period::num));
  // The clock's ticks reach only a few centuries each way; keep far-off dates at its ends.
  constexpr double limit = 0x1p63;
  // Converting a double outside the integer's range is undefined, so the ends are caught before
  // the cast. The negated comparison also catches NaN, which compares false with everything and so
  // becomes the latest time.
  if (!(ticks < limit))
    return TimePoint::max();
  if (!(ticks > -limit))
    return TimePoint::min();
  return TimePoint(Ticks(static_cast<Ticks::rep>(ticks)));
}

TwitterCache::TwitterCache(Clock clock) : clock_(std::move(clock)) {}

// Replaces the entry as a whole and never merges: capturing users under a key that held tweets
// drops the tweets. insert_or_assign returns true in second for a new key, hence the negation.
CapturedResponse TwitterCache::store(const std::string& key, TwitterDataResponse response) {
  const double date = response.date;
  const bool replaced = !dict_.insert_or_assign(key, std::move(response)).second;
  return CapturedResponse{.key = key, .date = date, .replacedEntry = replaced};
}

CapturedResponse TwitterCache::captureResponse(const std::string& key,
                                               std::vector<TweetPtr> content) {
  // Only this member is set; the others stay absent. An empty vector still counts as present, so a
  // reply with no tweets differs from one that carried none.
  TwitterDataResponse response;
  response.tweets = std::move(content);
  response.date = referenceSecondsFromTimePoint(clock_());
  return store(key, std::move(response));
}

CapturedResponse TwitterCache::captureResponse(const std::string& key, std::vector<User> content) {
  TwitterDataResponse response;
  response.users = std::move(content);
  response.date = referenceSecondsFromTimePoint(clock_());
  return store(key, std::move(response));
}

CapturedResponse TwitterCache::captureResponse(const std::string& key,
                                               std::vector<ListPtr> content) {
  TwitterDataResponse response;
  response.lists = std::move(content);
  response.date = referenceSecondsFromTimePoint(clock_());
  return store(key, std::move(response));
}

double TwitterCache::age(const TwitterDataResponse& response) const {
  return referenceSecondsFromTimePoint(clock_()) - response.date;
}

// The range is half open: an age of -180 or 179.9 is fresh, 180 or -181 is not. A NaN date fails
// both comparisons and counts as outdated.
bool TwitterCache::isFresh(const TwitterDataResponse& response) const {
  const double limit = std::chrono::duration<double>(freshnessLimit).count();
  const double age = referenceSecondsFromTimePoint(clock_()) - response.date;
  // A date far ahead comes from a clock that was wrong (ours set ahead and corrected, or
  // another device's): trusting it would keep one feed "fresh" for days, so beyond the same
  // margin it counts as outdated.
  return age < limit && age >= -limit;
}

// Returns a copy, so the result stays usable after a later capture or purge changes the map.
std::optional<TwitterDataResponse> TwitterCache::lastResponse(const std::string& key) const {
  auto found = dict_.find(key);
  if (found == dict_.end())
    return std::nullopt;
  return found->second;
}

// An outdated entry is hidden here but not erased; lastResponse still finds it until it is purged
// or replaced.
std::optional<TwitterDataResponse> TwitterCache::storedResponse(const std::string& key) const {
  auto found = dict_.find(key);
  if (found == dict_.end() || !isFresh(found->second))
    return std::nullopt;
  return found->second;
}

void TwitterCache::purgeOutdatedResponses() {
  std::erase_if(dict_, [this](const auto& entry) { return !isFresh(entry.second); });
}

namespace {

// "tweets", "users", "lists": missing or null is absent; an array is read whole.
template <class T, class Value, class ReadArray>
std::optional<DecodeError> readMember(Value& value, std::string_view key,
                                      const ReadContext& context,
                                      std::optional<std::vector<T>>& member, ReadArray readArray) {
  const JsonKind kind = value.kind();
  if (kind == JsonKind::null)
    return std::nullopt;
  if (kind != JsonKind::array) {
    // The rejected value is still consumed, so a forward-only reader can move on past it.
    value.skip();
    return fileError(DecodeError::Reason::wrongKind, std::string(key), "expected an array");
  }
  auto items = readArray(value, context);
  if (!items)
    return std::move(items.error().within(key));
  // Set only once the whole array has been read, so a failed read leaves the member absent.
  member = std::move(*items);
  return std::nullopt;
}

template <class Value>
Decoded<TwitterDataResponse> readResponseFrom(Value& value, const ReadContext& context) {
  static constexpr FieldTable<4> kTable{{"tweets", "users", "lists", "date"}, steps({3})};
  TwitterDataResponse response;
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure& fail) {
    const std::string_view key = kTable.keys[static_cast<std::size_t>(step)];
    // The case numbers are positions in kTable's key list, with "date" (3) as the default;
    // reordering the names means reordering the cases.
    switch (step) {
      case 0:
        return fail.at(step,
                       readMember(field, key, context, response.tweets,
                                  [](Value& v, const ReadContext& c) { return readTweets(v, c); }));
      case 1:
        return fail.at(
            step, readMember(field, key, context, response.users,
                             [](Value& v, const ReadContext& c) { return readUserArray(v, c); }));
      case 2:
        return fail.at(
            step, readMember(field, key, context, response.lists,
                             [](Value& v, const ReadContext& c) { return readListArray(v, c); }));
      default:
        return fail.at(step, requiredNumber(field, key, response.date));
    }
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  return response;
}

// The "dict" array: key, response, key, response, ...; all or nothing.
template <class Value>
std::optional<DecodeError> readEntries(Value& value, const ReadContext& context,
                                       std::map<std::string, TwitterDataResponse>& dict) {
  // Holds the first failure. The callback cannot stop the iteration, so later elements are skipped
  // and leave it untouched.
  std::optional<DecodeError> failure;
  std::size_t index = 0;
  std::string key;
  value.elements([&](Value element) {
    if (failure) {
      element.skip();
    } else if (index % 2 == 0) {
      std::string_view text;
      if (!element.string(text)) {
        const bool isNull = element.kind() == JsonKind::null;
        element.skip();
        failure = fileError(isNull ? DecodeError::Reason::null : DecodeError::Reason::wrongKind,
                            "dict[" + std::to_string(index) + "]", "a key must be a string");
      } else if (!isValidWebAddress(text)) {
        failure =
            fileError(DecodeError::Reason::invalidValue, "dict[" + std::to_string(index) + "]",
                      "a key must be a valid web address");
      } else {
        // Copied into the outer string because the key must last until the next call, which reads
        // its response.
        key = text;
      }
    } else {
      auto response = readResponseFrom(element, context);
      if (!response) {
        // The index counts keys and responses alike, so an error in the second pair's response is
        // reported under dict[3].
        failure = std::move(response.error().withinIndex(index).within("dict"));
      } else {
        // A later pair with the same key replaces an earlier one.
        dict.insert_or_assign(key, std::move(*response));
      }
    }
    // Counted after a failure too, so the parity check sees the full length: three elements with a
    // bad first key report the missing response, not the key.
    ++index;
  });
  // An odd count is found before any entry is read.
  if (index % 2 != 0)
    return fileError(DecodeError::Reason::invalidValue, "dict", "a key without its response");
  return failure;
}

}  // namespace

// Loads entries whatever their age; freshness is judged later, on lookup or purge.
template <class Value>
Decoded<TwitterCache> TwitterCache::readFrom(Value& value, Clock clock) {
  static constexpr FieldTable<1> kTable{{"dict"}, steps({0})};
  // Must come before the next line, which moves the clock away.
  const auto context = ReadContext::cacheFile(clock);
  TwitterCache cache(std::move(clock));
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure& fail) {
    const JsonKind kind = field.kind();
    if (kind != JsonKind::array) {
      field.skip();
      return fail.at(step, kind == JsonKind::null ? fileError(DecodeError::Reason::null, "dict", "")
                                                  : wrongKindError("dict", "an array", kind));
    }
    fail.at(step, readEntries(field, context, cache.dict_));
  });
  // Pairs go straight into the local cache, so a failure midway leaves it partly filled; returning
  // the error discards it.
  if (failure)
    return std::unexpected(std::move(*failure));
  return cache;
}

Decoded<TwitterDataResponse> readTwitterDataResponse(JsonElement value,
                                                     const ReadContext& context) {
  DomValue dom(value);
  return readResponseFrom(dom, context);
}

Encoded writeTwitterDataResponse(JsonWriter& writer, const TwitterDataResponse& response) {
  JsonOutput out(writer);
  out.startObject();
  // The key reaches the writer before the array because C++ evaluates out.key(...) before the
  // argument of nested; splitting the call must keep that order.
  if (response.tweets)
    out.key("tweets").nested(writeTweetArray(writer, *response.tweets));
  // Once one array has failed, the remaining ones are not encoded.
  if (response.users && out.ok()) {
    out.key("users").nested(writeUserArray(writer, *response.users));
  }
  if (response.lists && out.ok()) {
    out.key("lists").nested(writeListArray(writer, *response.lists));
  }
  out.key("date").number(response.date);
  out.endObject();
  return out.result();
}

Decoded<TwitterCache> TwitterCache::read(std::string_view json, Clock clock) {
  // One forward pass; the parser and its copy of the file are released once the records are
  // made. The file holds replies three levels deeper than they came.
  return readJsonText<TwitterCache>(json, kMaxReplyDepth + kCacheFileLevels,
                                    [&](auto& root) { return readFrom(root, clock); });
}

Decoded<TwitterCache> TwitterCache::read(JsonElement value, Clock clock) {
  DomValue dom(value);
  return readFrom(dom, std::move(clock));
}

Encoded TwitterCache::write(JsonWriter& writer) const {
  const ZoneOffsetBatch zoneOffsets;  // one look-up of the zone per hour of dates, not per date
  JsonOutput out(writer);
  out.startObject().key("dict").startArray();
  // The map iterates in key order, so the order of pairs does not depend on the order of captures.
  for (const auto& [key, response] : dict_) {
    if (!out.ok())
      break;
    out.string(key);
    out.nested(writeTwitterDataResponse(writer, response));
  }
  out.endArray().endObject();
  return out.result();
}

std::expected<std::string, EncodeError> TwitterCache::write() const {
  return writeJsonText([this](JsonWriter& writer) { return write(writer); });
}

}  // namespace tessary
