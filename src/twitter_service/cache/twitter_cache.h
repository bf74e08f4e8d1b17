// The per-request memory of recent replies: one TwitterDataResponse per request key,
// fresh for 180 seconds after capture, and its file form
// {"dict":[key, response, key, response, ...]}.
//
//   TwitterCache cache;                       // system clock
//   const CapturedResponse captured = cache.captureResponse("tessary://feed", tweets);
//   if (auto fresh = cache.storedResponse("tessary://feed")) use(*fresh->tweets);
//
// A plain value with no lock and no output: it reports what it did and leaves the printing to
// its owner, which must not let two threads use one cache at once.
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/json_writer.h"
#include "model/json_reader.h"
#include "model/list.h"
#include "model/tweet.h"
#include "model/user.h"

namespace tessary {

// Seconds from 2001-01-01 00:00:00 UTC (the file's "date") to a point in time and back.
double referenceSecondsFromTimePoint(TimePoint moment);
TimePoint timePointFromReferenceSeconds(double seconds);  // clamps far-off values

struct TwitterDataResponse {
  std::optional<std::vector<TweetPtr>> tweets;
  std::optional<std::vector<User>> users;
  std::optional<std::vector<ListPtr>> lists;
  double date = 0;  // seconds since 2001-01-01 00:00:00 UTC, with fraction
};

// What one capture stored: under which key, at which date, and whether it took the place of
// an earlier entry.
struct CapturedResponse {
  std::string key;
  double date = 0;
  bool replacedEntry = false;

  bool operator==(const CapturedResponse&) const = default;
};

// The most bytes a cache file may hold: a 500-tweet feed with its mentions and lists is about
// 1 MB, so 16 MB is far beyond any real one, while the read of the densest text of that size
// stays under 200 MB.
inline constexpr ReadBound kCacheFileBound{"a cache file", 16u << 20};

class TwitterCache {
 public:
  static constexpr std::chrono::seconds freshnessLimit{180};

  explicit TwitterCache(Clock clock = systemClock());

  // Stores a new response for `key`, replacing any entry.
  CapturedResponse captureResponse(const std::string& key, std::vector<TweetPtr> content);
  CapturedResponse captureResponse(const std::string& key, std::vector<User> content);
  CapturedResponse captureResponse(const std::string& key, std::vector<ListPtr> content);

  // The entry whatever its age.
  std::optional<TwitterDataResponse> lastResponse(const std::string& key) const;
  // The entry while fresh: age below 180 s, or a date at most 180 s ahead of the clock.
  std::optional<TwitterDataResponse> storedResponse(const std::string& key) const;
  // Removes every outdated entry.
  void purgeOutdatedResponses();

  bool isFresh(const TwitterDataResponse& response) const;
  // Age in seconds (negative for a date in the future).
  double age(const TwitterDataResponse& response) const;

  // Entries in key order (for tools and tests).
  const std::map<std::string, TwitterDataResponse>& entries() const { return dict_; }

  // The file form. Reading is all or nothing; the later of two equal keys wins.
  static Decoded<TwitterCache> read(std::string_view json, Clock clock = systemClock());
  static Decoded<TwitterCache> read(JsonElement value, Clock clock = systemClock());
  std::expected<std::string, EncodeError> write() const;
  Encoded write(JsonWriter& writer) const;

 private:
  template <class Value>
  static Decoded<TwitterCache> readFrom(Value& value, Clock clock);
  CapturedResponse store(const std::string& key, TwitterDataResponse response);

  Clock clock_;
  std::map<std::string, TwitterDataResponse> dict_;
};

Decoded<TwitterDataResponse> readTwitterDataResponse(JsonElement value, const ReadContext& context);
Encoded writeTwitterDataResponse(JsonWriter& writer, const TwitterDataResponse& response);

}  // namespace tessary
