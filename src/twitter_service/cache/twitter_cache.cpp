#include "twitter_service/cache/twitter_cache.h"

#include <cmath>
#include <iostream>

#include "model/records.h"
#include "model/try.h"
#include "model/web_address.h"

namespace tessary {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr double kReferenceEpochOffset = 978307200.0;

DecodeError fileError(DecodeError::Reason reason, std::string path, std::string detail) {
  return DecodeError{reason, std::move(path), std::move(detail)};
}

}  // namespace

double referenceSecondsFromTimePoint(TimePoint moment) {
  const auto sinceUnix = std::chrono::duration<double>(moment.time_since_epoch()).count();
  return sinceUnix - kReferenceEpochOffset;
}

TimePoint timePointFromReferenceSeconds(double seconds) {
  using Ticks = TimePoint::duration;
  const double ticks =
      std::round((seconds + kReferenceEpochOffset) * static_cast<double>(Ticks::period::den) /
                 static_cast<double>(Ticks::period::num));
  // The clock's ticks reach only a few centuries each way; keep far-off dates at its ends.
  constexpr double limit = 0x1p63;
  if (!(ticks < limit))
    return TimePoint::max();
  if (!(ticks > -limit))
    return TimePoint::min();
  return TimePoint(Ticks(static_cast<Ticks::rep>(ticks)));
}

TwitterCache::TwitterCache(Clock clock, std::ostream* diagnostics)
    : clock_(std::move(clock)), diagnostics_(diagnostics ? diagnostics : &std::cout) {}

void TwitterCache::store(const std::string& key, TwitterDataResponse response) {
  dict_.insert_or_assign(key, std::move(response));
  // One write of the whole line, so that lines from several caches never interleave.
  *diagnostics_ << ("Captured response for URL: " + key + "\n") << std::flush;
}

void TwitterCache::captureResponse(const std::string& key, std::vector<TweetPtr> content) {
  TwitterDataResponse response;
  response.tweets = std::move(content);
  response.date = referenceSecondsFromTimePoint(clock_());
  store(key, std::move(response));
}

void TwitterCache::captureResponse(const std::string& key, std::vector<User> content) {
  TwitterDataResponse response;
  response.users = std::move(content);
  response.date = referenceSecondsFromTimePoint(clock_());
  store(key, std::move(response));
}

void TwitterCache::captureResponse(const std::string& key, std::vector<ListPtr> content) {
  TwitterDataResponse response;
  response.lists = std::move(content);
  response.date = referenceSecondsFromTimePoint(clock_());
  store(key, std::move(response));
}

double TwitterCache::age(const TwitterDataResponse& response) const {
  return referenceSecondsFromTimePoint(clock_()) - response.date;
}

bool TwitterCache::isFresh(const TwitterDataResponse& response) const {
  const double limit = std::chrono::duration<double>(freshnessLimit).count();
  const double age = referenceSecondsFromTimePoint(clock_()) - response.date;
  // A date far ahead comes from a clock that was wrong (ours set ahead and corrected, or
  // another device's): trusting it would keep one feed "fresh" for days, so beyond the same
  // margin it counts as outdated.
  return age < limit && age >= -limit;
}

std::optional<TwitterDataResponse> TwitterCache::lastResponse(const std::string& key) const {
  auto found = dict_.find(key);
  if (found == dict_.end())
    return std::nullopt;
  return found->second;
}

std::optional<TwitterDataResponse> TwitterCache::storedResponse(const std::string& key) const {
  auto found = dict_.find(key);
  if (found == dict_.end() || !isFresh(found->second))
    return std::nullopt;
  return found->second;
}

void TwitterCache::purgeOutdatedResponses() {
  std::erase_if(dict_, [this](const auto& entry) { return !isFresh(entry.second); });
}

Decoded<TwitterDataResponse> readTwitterDataResponse(JsonElement value,
                                                     const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  TwitterDataResponse response;
  auto readMember = [&]<class T>(std::string_view key, auto readArray,
                                 std::optional<std::vector<T>>& member) -> Decoded<void> {
    auto found = object->find(key);
    if (!found || found->is_null())
      return {};
    if (!found->is_array()) {
      return std::unexpected(
          fileError(DecodeError::Reason::wrongKind, std::string(key), "expected an array"));
    }
    auto items = readArray(*found, context);
    if (!items)
      return std::unexpected(std::move(items.error().within(key)));
    member = std::move(*items);
    return {};
  };
  if (auto read = readMember("tweets", readTweetArray, response.tweets); !read) {
    return std::unexpected(std::move(read.error()));
  }
  if (auto read = readMember("users", readUserArray, response.users); !read) {
    return std::unexpected(std::move(read.error()));
  }
  if (auto read = readMember("lists", readListArray, response.lists); !read) {
    return std::unexpected(std::move(read.error()));
  }
  TESSARY_TRY(response.date, object->requiredNumber("date"));
  return response;
}

Encoded writeTwitterDataResponse(JsonWriter& writer, const TwitterDataResponse& response) {
  JsonOutput out(writer);
  out.startObject();
  if (response.tweets)
    out.key("tweets").nested(writeTweetArray(writer, *response.tweets));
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

Decoded<TwitterCache> TwitterCache::read(std::string_view json, Clock clock,
                                         std::ostream* diagnostics) {
  // The file can be large; its parser is released as soon as the records are read.
  simdjson::dom::parser parser;
  auto root = parseJson(parser, json);
  if (!root)
    return std::unexpected(std::move(root.error()));
  return read(*root, std::move(clock), diagnostics);
}

Decoded<TwitterCache> TwitterCache::read(JsonElement value, Clock clock,
                                         std::ostream* diagnostics) {
  const auto context = ReadContext::cacheFile(clock);
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  auto array = object->requiredArray("dict");
  if (!array)
    return std::unexpected(std::move(array.error()));
  if (array->size() % 2 != 0) {
    return std::unexpected(
        fileError(DecodeError::Reason::invalidValue, "dict", "a key without its response"));
  }
  TwitterCache cache(std::move(clock), diagnostics);
  std::size_t index = 0;
  std::string key;
  for (JsonElement element : *array) {
    if (index % 2 == 0) {
      std::string_view text;
      if (element.get(text)) {
        return std::unexpected(fileError(
            element.is_null() ? DecodeError::Reason::null : DecodeError::Reason::wrongKind,
            "dict[" + std::to_string(index) + "]", "a key must be a string"));
      }
      if (!isValidWebAddress(text)) {
        return std::unexpected(fileError(DecodeError::Reason::invalidValue,
                                         "dict[" + std::to_string(index) + "]",
                                         "a key must be a valid web address"));
      }
      key = text;
    } else {
      auto response = readTwitterDataResponse(element, context);
      if (!response) {
        return std::unexpected(std::move(response.error().withinIndex(index).within("dict")));
      }
      // A later pair with the same key replaces an earlier one.
      cache.dict_.insert_or_assign(key, std::move(*response));
    }
    ++index;
  }
  return cache;
}

Encoded TwitterCache::write(JsonWriter& writer) const {
  JsonOutput out(writer);
  out.startObject().key("dict").startArray();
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
  JsonTextBuffer buffer;
  JsonWriter writer(buffer);
  auto written = write(writer);
  if (!written)
    return std::unexpected(std::move(written.error()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace tessary
