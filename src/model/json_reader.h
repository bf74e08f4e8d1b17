// Reading records out of a parsed JSON tree (simdjson DOM) with the three behaviours the
// records use: required keys fail the read, optional keys fall back on missing or null,
// lenient keys fall back on anything unusable. Failures name the full key path at fault.
//
//   auto object = JsonObjectReader::from(element, context);
//   if (!object) return std::unexpected(object.error());
//   auto id = object->requiredString("id_str");
//
// Everything here is a pure function of its inputs; a reader is used by one thread at a time.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace tessary {

using JsonElement = simdjson::dom::element;
using JsonArray = simdjson::dom::array;

// Replies from the API are read with carriage returns removed from every string; the cache
// file keeps strings as they were written.
enum class CarriageReturns { keep, remove };

// What a read needs besides the JSON: the clock that gives "the moment of reading" and the
// treatment of carriage returns.
struct ReadContext {
  Clock clock = systemClock();
  CarriageReturns carriageReturns = CarriageReturns::keep;

  static ReadContext apiReply(Clock clock = systemClock()) {
    return {std::move(clock), CarriageReturns::remove};
  }
  static ReadContext cacheFile(Clock clock = systemClock()) {
    return {std::move(clock), CarriageReturns::keep};
  }
};
using ReadOptions = ReadContext;

// A read that failed. `path` is the full key path at fault, e.g.
// "retweeted_status.user.followers_count" or "[3].entities.media[1].id_str"; it is empty
// when the top-level value itself is at fault.
struct DecodeError {
  enum class Reason {
    notJSON,       // the bytes are not a JSON text
    missing,       // a required key is not there
    null,          // a key holds null where a value is required
    wrongKind,     // a value of another JSON kind (string for number, ...)
    invalidValue,  // right kind, unusable value (bad web address, count out of range, ...)
  };

  Reason reason = Reason::invalidValue;
  std::string path;
  std::string detail;

  // Prefixes the path with the enclosing key or array index.
  DecodeError& within(std::string_view key);
  DecodeError& withinIndex(std::size_t index);

  // One line: "<path>: <reason>[: detail]".
  std::string message() const;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

// Rounds a JSON number to the nearest 32-bit float; nothing when it is too large for one.
std::optional<float> narrowToFloat(double value);

// The count rule: nearest 32-bit float, then truncated toward zero to a signed 64-bit
// integer. Nothing when the float overflows or the result leaves the int64 range.
std::optional<std::int64_t> countFromNumber(double value);

// Reads the keys of one JSON object.
class JsonObjectReader {
 public:
  // Fails with wrongKind (or null) when the value is not an object.
  static Decoded<JsonObjectReader> from(JsonElement value, const ReadContext& context);

  const ReadContext& context() const { return *context_; }

  Decoded<std::string> requiredString(std::string_view key) const;
  Decoded<std::optional<std::string>> optionalString(std::string_view key) const;
  std::optional<std::string> lenientString(std::string_view key) const;

  // Web addresses: a string that is a valid RFC 3986 URI reference.
  Decoded<std::string> requiredWebAddress(std::string_view key) const;
  Decoded<std::optional<std::string>> optionalWebAddress(std::string_view key) const;
  std::optional<std::string> lenientWebAddress(std::string_view key) const;

  Decoded<bool> requiredBool(std::string_view key) const;
  std::optional<bool> lenientBool(std::string_view key) const;

  Decoded<double> requiredNumber(std::string_view key) const;
  // A number rounded to a 32-bit float; too large counts as unusable.
  std::optional<float> lenientFloat(std::string_view key) const;
  // A count read by the count rule; out of range fails at the key.
  Decoded<std::int64_t> requiredCount(std::string_view key) const;

  Decoded<JsonElement> requiredObject(std::string_view key) const;
  Decoded<JsonArray> requiredArray(std::string_view key) const;
  // Missing or null: nothing; another kind: failure.
  Decoded<std::optional<JsonArray>> optionalArray(std::string_view key) const;

  // The raw value under `key`, or nothing when the key is missing.
  std::optional<JsonElement> find(std::string_view key) const;

  // Reads a nested record with `read(element, context)`; failures are named under `key`.
  template <class Read>
  auto requiredRecord(std::string_view key, Read read) const
      -> decltype(read(std::declval<JsonElement>(), std::declval<const ReadContext&>()));
  // Missing or null: nothing; any other failure fails the read at `key`.
  template <class Read>
  auto optionalRecord(std::string_view key, Read read) const
      -> Decoded<std::optional<typename decltype(read(
          std::declval<JsonElement>(), std::declval<const ReadContext&>()))::value_type>>;
  // Any failure gives nothing.
  template <class Read>
  auto lenientRecord(std::string_view key, Read read) const
      -> std::optional<typename decltype(read(std::declval<JsonElement>(),
                                              std::declval<const ReadContext&>()))::value_type>;

 private:
  JsonObjectReader(simdjson::dom::object object, const ReadContext& context);

  Decoded<JsonElement> present(std::string_view key) const;  // missing and null fail

  // simdjson finds a key by walking the object's fields; for the forty-odd keys of an API
  // user or status object that walk, once per key read, cost more than all the rest of the
  // read. Objects with many fields are therefore indexed in one walk: an open-addressing
  // table of the first field under each key (simdjson's rule for repeated keys).
  struct IndexedField {
    std::string_view key;  // data() is null in an empty slot
    JsonElement value;
  };
  static constexpr std::size_t kIndexedFieldCount = 8;  // fewer fields: a walk is cheaper
  void buildIndex();
  std::optional<JsonElement> findIndexed(std::string_view key) const;

  simdjson::dom::object object_;
  const ReadContext* context_;
  std::unique_ptr<IndexedField[]> index_;  // null for small objects
  std::size_t indexMask_ = 0;
};

// Reads every element of an array; the first element that fails fails the whole array,
// named by its index.
template <class T, class Read>
Decoded<std::vector<T>> readArrayElements(JsonArray array, const ReadContext& context, Read read);

// A string value with the context's carriage-return rule applied.
std::string takeString(std::string_view raw, const ReadContext& context);

// Parses JSON bytes into a DOM held by `parser` (valid until the parser's next parse).
Decoded<JsonElement> parseJson(simdjson::dom::parser& parser, std::string_view json);

// ---- template bodies ----

template <class Read>
auto JsonObjectReader::requiredRecord(std::string_view key, Read read) const
    -> decltype(read(std::declval<JsonElement>(), std::declval<const ReadContext&>())) {
  auto value = present(key);
  if (!value)
    return std::unexpected(std::move(value.error()));
  auto record = read(*value, *context_);
  if (!record) {
    record.error().within(key);
  }
  return record;
}

template <class Read>
auto JsonObjectReader::optionalRecord(std::string_view key, Read read) const
    -> Decoded<std::optional<typename decltype(read(
        std::declval<JsonElement>(), std::declval<const ReadContext&>()))::value_type>> {
  auto value = find(key);
  if (!value || value->is_null())
    return std::nullopt;
  auto record = read(*value, *context_);
  if (!record)
    return std::unexpected(std::move(record.error().within(key)));
  return std::optional{std::move(*record)};
}

template <class Read>
auto JsonObjectReader::lenientRecord(std::string_view key, Read read) const
    -> std::optional<typename decltype(read(std::declval<JsonElement>(),
                                            std::declval<const ReadContext&>()))::value_type> {
  auto value = find(key);
  if (!value || value->is_null())
    return std::nullopt;
  auto record = read(*value, *context_);
  if (!record)
    return std::nullopt;
  return std::move(*record);
}

template <class T, class Read>
Decoded<std::vector<T>> readArrayElements(JsonArray array, const ReadContext& context, Read read) {
  std::vector<T> result;
  result.reserve(array.size());
  std::size_t index = 0;
  for (JsonElement element : array) {
    auto item = read(element, context);
    if (!item)
      return std::unexpected(std::move(item.error().withinIndex(index)));
    result.push_back(std::move(*item));
    ++index;
  }
  return result;
}

}  // namespace tessary
