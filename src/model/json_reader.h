// What every record reader shares: the context of a read, the failure that names the key
// path at fault, and the number rules. The readers themselves walk each object's fields once
// (model/field_reading.h) over a parsed tree or a forward pass (model/json_value.h).
//
//   Decoded<User> user = readUser(element, ReadContext::apiReply());
//   if (!user) std::puts(user.error().message().c_str());
//
// Everything here is a pure function of its inputs.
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

#include "base/clock.h"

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

// A string value with the context's carriage-return rule applied.
std::string takeString(std::string_view raw, const ReadContext& context);
void assignText(std::string& out, std::string_view raw, CarriageReturns carriageReturns);

// Parses JSON bytes into a DOM held by `parser` (valid until the parser's next parse).
Decoded<JsonElement> parseJson(simdjson::dom::parser& parser, std::string_view json);

class DomValue;
class StreamValue;

// What a record reader reads: a whole JSON text (read in one forward pass with a parser of
// the read's own), a value of a parsed tree, or a value met in a forward pass
// (model/json_value.h). Every record has one reader that takes any of them:
//
//   readUser(body, context);            // text
//   readUser(element, context);         // JsonElement
//   readUser(field, context);           // the DomValue or StreamValue of a field
//
// Holds a view or a pointer only: it lives for the call it is passed to.
class JsonInput {
 public:
  JsonInput(std::string_view text) : kind_(Kind::text), text_(text) {}
  JsonInput(const std::string& text) : JsonInput(std::string_view(text)) {}
  JsonInput(const char* text) : JsonInput(std::string_view(text)) {}
  JsonInput(JsonElement element) : kind_(Kind::element), element_(element) {}
  JsonInput(DomValue& value) : kind_(Kind::tree), tree_(&value) {}
  JsonInput(StreamValue& value) : kind_(Kind::stream), stream_(&value) {}

  // Calls read(value) with a DomValue or a StreamValue (model/field_reading.h).
  template <class T, class Read>
  Decoded<T> read(Read&& read) const;

 private:
  enum class Kind { text, element, tree, stream };
  Kind kind_;
  std::string_view text_;
  JsonElement element_;
  DomValue* tree_ = nullptr;
  StreamValue* stream_ = nullptr;
};

}  // namespace tessary
