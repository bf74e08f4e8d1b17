// Reading one record in a single pass over its object's fields, for the record readers.
// Each record lists its keys in the order of its reading table; the pass hands every field
// of a listed key to the record (the first of a repeated key, as a lookup would find it) and
// passes over the rest. The failure reported is that of the earliest step in the table, so a
// record names the same key a key-by-key read would.
//
//   static constexpr FieldTable<2> kTable{{"w", "h"}, 0};
//   auto failure = readFields(value, kTable, [&](int step, auto& field, FieldFailure&) {...});
//
// Templates over DomValue and StreamValue; pure functions of their inputs.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/json_reader.h"
#include "model/json_value.h"
#include "model/web_address.h"

namespace tessary {

// The steps of a table as a bit set, e.g. steps({0, 1, 4}).
constexpr std::uint32_t steps(std::initializer_list<int> list) {
  std::uint32_t mask = 0;
  for (int step : list)
    mask |= 1u << step;
  return mask;
}

// Whether [a, a + size) and [b, b + size) hold the same bytes, for keys (a few to 31 bytes):
// eight-byte words the compiler inlines, the last overlapping the one before, where a
// comparison of a length known only at run time would be a library call.
inline bool sameBytes(const char* a, const char* b, std::size_t size) {
  const auto word = [](const char* at) {
    std::uint64_t value;
    std::memcpy(&value, at, 8);
    return value;
  };
  if (size >= 8) {
    std::uint64_t differ = 0;
    for (std::size_t at = 0;; at += 8) {
      const std::size_t place = std::min(at, size - 8);
      differ |= word(a + place) ^ word(b + place);
      if (at + 8 >= size)
        return differ == 0;
    }
  }
  if (size >= 4) {
    std::uint32_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 4);
    std::memcpy(&a1, a + size - 4, 4);
    std::memcpy(&b0, b, 4);
    std::memcpy(&b1, b + size - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  for (std::size_t at = 0; at != size; ++at) {
    if (a[at] != b[at])
      return false;
  }
  return true;
}

template <std::size_t N>
struct FieldTable {
  static_assert(N <= 32);
  static constexpr std::size_t kLongestKey = 31;

  constexpr FieldTable(const std::array<std::string_view, N>& tableKeys,
                       std::uint32_t requiredSteps)
      : keys(tableKeys), required(requiredSteps) {
    for (std::size_t step = 0; step < N; ++step) {
      if (keys[step].empty() || keys[step].size() > kLongestKey)
        throw "a table key must be 1 to 31 bytes long";  // a compile-time error: tables are
                                                         // constexpr
      stepsOfLength[keys[step].size()] |= 1u << step;
    }
  }

  std::array<std::string_view, N> keys;
  std::uint32_t required = 0;  // bit `step` set for each required key
  // Bit `step` of stepsOfLength[n] is set when that step's key is n bytes long.
  std::array<std::uint32_t, kLongestKey + 1> stepsOfLength{};

  // The length alone rules out nearly every other key before any comparison.
  int stepOf(std::string_view key) const {
    if (key.empty() || key.size() > kLongestKey)
      return -1;
    for (std::uint32_t candidates = stepsOfLength[key.size()]; candidates != 0;
         candidates &= candidates - 1) {
      const int step = std::countr_zero(candidates);
      const std::string_view candidate = keys[static_cast<std::size_t>(step)];
      if (candidate.front() == key.front() && sameBytes(candidate.data(), key.data(), key.size()))
        return step;
    }
    return -1;
  }
};

// The failure of the earliest step seen so far.
class FieldFailure {
 public:
  void at(int step, DecodeError error) {
    if (!error_ || step < step_) {
      step_ = step;
      error_ = std::move(error);
    }
  }
  void at(int step, std::optional<DecodeError> error) {
    if (error)
      at(step, std::move(*error));
  }
  std::optional<DecodeError> take() { return std::move(error_); }

 private:
  int step_ = 0;
  std::optional<DecodeError> error_;
};

inline DecodeError keyError(DecodeError::Reason reason, std::string_view key,
                            std::string detail = {}) {
  return DecodeError{reason, std::string(key), std::move(detail)};
}

inline DecodeError wrongKindError(std::string_view key, std::string_view expected, JsonKind found) {
  std::string detail = "expected ";
  detail += expected;
  detail += ", found ";
  detail += jsonKindName(found);
  return keyError(DecodeError::Reason::wrongKind, key, std::move(detail));
}

// The failure of a value that is not an object, after passing over it.
template <class Value>
DecodeError notAnObject(Value& value) {
  const JsonKind kind = value.kind();
  value.skip();
  if (kind == JsonKind::null)
    return keyError(DecodeError::Reason::null, "");
  return wrongKindError("", "an object", kind);
}

template <class Value, std::size_t N, class Read>
std::optional<DecodeError> readFields(Value& value, const FieldTable<N>& table, Read&& read) {
  if (value.kind() != JsonKind::object)
    return notAnObject(value);
  FieldFailure failure;
  std::uint32_t seen = 0;
  value.fields([&](std::string_view key, Value field) {
    const int step = table.stepOf(key);
    if (step < 0 || (seen >> step & 1u) != 0) {
      field.skip();
      return;
    }
    seen |= 1u << step;
    read(step, field, failure);
  });
  if (const std::uint32_t missing = table.required & ~seen; missing != 0) {
    const int step = std::countr_zero(missing);
    failure.at(step, keyError(DecodeError::Reason::missing, table.keys[step]));
  }
  return failure.take();
}

// ---- one value under a key; every path consumes the value or passes over it ----

template <class Value>
std::optional<DecodeError> requiredString(Value& value, std::string_view key,
                                          const ReadContext& context, std::string& out) {
  if (value.text(out, context.carriageReturns))
    return std::nullopt;
  const JsonKind kind = value.kind();
  value.skip();
  if (kind == JsonKind::null)
    return keyError(DecodeError::Reason::null, key);
  return wrongKindError(key, "a string", kind);
}

template <class Value>
std::optional<DecodeError> optionalString(Value& value, std::string_view key,
                                          const ReadContext& context,
                                          std::optional<std::string>& out) {
  if (value.kind() == JsonKind::string) {
    value.text(out.emplace(), context.carriageReturns);
    return std::nullopt;
  }
  const JsonKind kind = value.kind();
  value.skip();
  if (kind == JsonKind::null)
    return std::nullopt;
  return wrongKindError(key, "a string", kind);
}

template <class Value>
std::optional<std::string> lenientString(Value& value, const ReadContext& context) {
  if (value.kind() == JsonKind::string) {
    std::string text;
    value.text(text, context.carriageReturns);
    return text;
  }
  value.skip();
  return std::nullopt;
}

inline DecodeError notWebAddress(std::string_view key) {
  return keyError(DecodeError::Reason::invalidValue, key, "not a valid web address");
}

template <class Value>
std::optional<DecodeError> requiredWebAddress(Value& value, std::string_view key,
                                              const ReadContext& context, std::string& out) {
  if (auto error = requiredString(value, key, context, out))
    return error;
  if (!isValidWebAddress(out))
    return notWebAddress(key);
  return std::nullopt;
}

template <class Value>
std::optional<DecodeError> requiredWebAddress(Value& value, std::string_view key,
                                              const ReadContext& context,
                                              std::optional<std::string>& out) {
  std::string text;
  if (auto error = requiredWebAddress(value, key, context, text))
    return error;
  out = std::move(text);
  return std::nullopt;
}

template <class Value>
std::optional<DecodeError> optionalWebAddress(Value& value, std::string_view key,
                                              const ReadContext& context,
                                              std::optional<std::string>& out) {
  if (auto error = optionalString(value, key, context, out))
    return error;
  if (out && !isValidWebAddress(*out))
    return notWebAddress(key);
  return std::nullopt;
}

template <class Value>
std::optional<std::string> lenientWebAddress(Value& value, const ReadContext& context) {
  auto text = lenientString(value, context);
  if (text && !isValidWebAddress(*text))
    return std::nullopt;
  return text;
}

template <class Value>
std::optional<DecodeError> requiredBool(Value& value, std::string_view key, bool& out) {
  if (value.boolean(out))
    return std::nullopt;
  const JsonKind kind = value.kind();
  value.skip();
  if (kind == JsonKind::null)
    return keyError(DecodeError::Reason::null, key);
  return wrongKindError(key, "true or false", kind);
}

template <class Value>
std::optional<bool> lenientBool(Value& value) {
  bool flag = false;
  if (value.boolean(flag))
    return flag;
  value.skip();
  return std::nullopt;
}

// Any JSON number, ±infinity past the doubles.
template <class Value>
std::optional<DecodeError> anyNumber(Value& value, std::string_view key, double& out) {
  if (value.number(out))
    return std::nullopt;
  const JsonKind kind = value.kind();
  value.skip();
  if (kind == JsonKind::null)
    return keyError(DecodeError::Reason::null, key);
  return wrongKindError(key, "a number", kind);
}

template <class Value>
std::optional<DecodeError> requiredNumber(Value& value, std::string_view key, double& out) {
  if (auto error = anyNumber(value, key, out))
    return error;
  // Valid JSON past the doubles (1e400): no value to hold, and none the writer could write.
  if (!std::isfinite(out))
    return keyError(DecodeError::Reason::invalidValue, key, "out of range for a 64-bit float");
  return std::nullopt;
}

// A number rounded to a 32-bit float; too large (or any other kind) gives nothing.
template <class Value>
std::optional<float> lenientFloat(Value& value) {
  double number = 0;
  if (value.number(number))
    return narrowToFloat(number);
  value.skip();
  return std::nullopt;
}

template <class Value>
std::optional<DecodeError> requiredCount(Value& value, std::string_view key, std::int64_t& out) {
  double number = 0;
  if (auto error = anyNumber(value, key, number))
    return error;
  auto count = countFromNumber(number);
  if (!count) {
    return keyError(DecodeError::Reason::invalidValue, key,
                    "count out of range for a 32-bit float or int64");
  }
  out = *count;
  return std::nullopt;
}

// A nested record: null fails at the key; the record's own failure is named under the key.
template <class Value, class T, class Read>
std::optional<DecodeError> requiredRecord(Value& value, std::string_view key,
                                          const ReadContext& context, T& out, Read&& read) {
  if (value.kind() == JsonKind::null)
    return keyError(DecodeError::Reason::null, key);
  auto record = read(value, context);
  if (!record)
    return std::move(record.error().within(key));
  out = std::move(*record);
  return std::nullopt;
}

// Null gives nothing; any other failure fails at the key.
template <class Value, class T, class Read>
std::optional<DecodeError> optionalRecord(Value& value, std::string_view key,
                                          const ReadContext& context, std::optional<T>& out,
                                          Read&& read) {
  if (value.kind() == JsonKind::null)
    return std::nullopt;
  auto record = read(value, context);
  if (!record)
    return std::move(record.error().within(key));
  out = std::move(*record);
  return std::nullopt;
}

// Any failure gives nothing.
template <class Value, class Read>
auto lenientRecord(Value& value, const ReadContext& context, Read&& read)
    -> std::optional<typename decltype(read(value, context))::value_type> {
  if (value.kind() == JsonKind::null)
    return std::nullopt;
  auto record = read(value, context);
  if (!record)
    return std::nullopt;
  return std::move(*record);
}

// Every element of an array; the first failing element fails the whole array, named by its
// index (the elements after it are still passed over).
template <class T, class Value, class Read>
Decoded<std::vector<T>> readElements(Value& value, const ReadContext& context, Read&& read) {
  std::vector<T> result;
  std::optional<DecodeError> failure;
  std::size_t index = 0;
  value.elements([&](Value element) {
    if (failure) {
      element.skip();
      return;
    }
    auto item = read(element, context);
    if (item) {
      result.push_back(std::move(*item));
    } else {
      failure = std::move(item.error().withinIndex(index));
    }
    ++index;
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  return result;
}

// An array under a key: missing/null as the caller decides; another kind fails at the key.
template <class T, class Value, class Read>
std::optional<DecodeError> requiredArray(Value& value, std::string_view key,
                                         const ReadContext& context, std::vector<T>& out,
                                         Read&& read) {
  const JsonKind kind = value.kind();
  if (kind != JsonKind::array) {
    value.skip();
    if (kind == JsonKind::null)
      return keyError(DecodeError::Reason::null, key);
    return wrongKindError(key, "an array", kind);
  }
  auto items = readElements<T>(value, context, read);
  if (!items)
    return std::move(items.error().within(key));
  out = std::move(*items);
  return std::nullopt;
}

// A whole text read in one forward pass: `read(value)` gets the root as a StreamValue, or as a
// DomValue when the root is not an array or an object. Text that is not one JSON value fails
// as notJSON, whatever the records made of the part before the fault.
template <class T, class Read>
Decoded<T> readJsonText(std::string_view json, std::size_t maxDepth, Read&& read) {
  // A text the pass refuses is refused in the tree parser's words (the failure texts callers
  // and logs know), which costs a second parse on this path only. Nesting beyond the parsers'
  // depth is said as the tree parser says it, without making that parser's tape (eight bytes
  // per byte of a text of brackets) to hear it.
  auto notJSON = [json, maxDepth](simdjson::error_code error) -> Decoded<T> {
    if (nestsBeyond(json, maxDepth + 2))
      return std::unexpected(DecodeError{DecodeError::Reason::notJSON, "",
                                         simdjson::error_message(simdjson::DEPTH_ERROR)});
    simdjson::dom::parser parser;
    auto tree = parseJson(parser, json);
    if (!tree)
      return std::unexpected(std::move(tree.error()));
    return std::unexpected(
        DecodeError{DecodeError::Reason::notJSON, "", simdjson::error_message(error)});
  };
  {
    JsonTextPass pass(json, maxDepth);
    if (auto error = pass.start())
      return notJSON(error);
    if (pass.rootIsContainer()) {
      StreamValue root = pass.root();
      Decoded<T> result = read(root);
      if (auto error = pass.finish())
        return notJSON(error);
      return result;
    }
  }
  // A root that is a plain value, or that the tree parser alone can place.
  if (nestsBeyond(json, maxDepth + 2))
    return notJSON(simdjson::DEPTH_ERROR);
  simdjson::dom::parser parser;
  auto root = parseJson(parser, json);
  if (!root)
    return std::unexpected(std::move(root.error()));
  DomValue value(*root);
  return read(value);
}

template <class T, class Read>
Decoded<T> JsonInput::read(Read&& read) const {
  switch (kind_) {
    case Kind::text:
      return readJsonText<T>(text_, simdjson::DEFAULT_MAX_DEPTH, read);
    case Kind::element: {
      DomValue value(element_);
      return read(value);
    }
    case Kind::tree:
      return read(*tree_);
    case Kind::stream:
      break;
  }
  return read(*stream_);
}

}  // namespace tessary
