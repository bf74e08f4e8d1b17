#include "model/json_reader.h"

#include <bit>
#include <cmath>
#include <limits>

#include "model/web_address.h"

namespace tessary {

namespace {

DecodeError makeError(DecodeError::Reason reason, std::string_view key, std::string detail = {}) {
  return DecodeError{reason, std::string(key), std::move(detail)};
}

std::string_view kindName(simdjson::dom::element_type type) {
  using Type = simdjson::dom::element_type;
  switch (type) {
    case Type::ARRAY:
      return "an array";
    case Type::OBJECT:
      return "an object";
    case Type::INT64:
    case Type::UINT64:
    case Type::DOUBLE:
      return "a number";
    case Type::STRING:
      return "a string";
    case Type::BOOL:
      return "a boolean";
    case Type::NULL_VALUE:
      return "null";
  }
  return "an unknown value";
}

DecodeError wrongKind(std::string_view key, std::string_view expected, JsonElement value) {
  return makeError(
      DecodeError::Reason::wrongKind, key,
      "expected " + std::string(expected) + ", found " + std::string(kindName(value.type())));
}

bool isNumber(JsonElement value) {
  auto type = value.type();
  using Type = simdjson::dom::element_type;
  return type == Type::INT64 || type == Type::UINT64 || type == Type::DOUBLE;
}

double numberOf(JsonElement value) {
  using Type = simdjson::dom::element_type;
  switch (value.type()) {
    case Type::INT64:
      return static_cast<double>(int64_t(value));
    case Type::UINT64:
      return static_cast<double>(uint64_t(value));
    default:
      return double(value);
  }
}

}  // namespace

DecodeError& DecodeError::within(std::string_view key) {
  if (path.empty()) {
    path = key;
  } else if (path.front() == '[') {
    path.insert(0, key);
  } else {
    path.insert(0, std::string(key) + ".");
  }
  return *this;
}

DecodeError& DecodeError::withinIndex(std::size_t index) {
  // Built by appending: GCC 12 reports a false -Wrestrict for "[" + std::to_string(...).
  std::string prefixed;
  prefixed.reserve(path.size() + 24);
  prefixed += '[';
  prefixed += std::to_string(index);
  prefixed += ']';
  if (!path.empty() && path.front() != '[')
    prefixed += '.';
  prefixed += path;
  path = std::move(prefixed);
  return *this;
}

std::string DecodeError::message() const {
  std::string reasonText;
  switch (reason) {
    case Reason::notJSON:
      reasonText = "not a JSON text";
      break;
    case Reason::missing:
      reasonText = "missing";
      break;
    case Reason::null:
      reasonText = "null";
      break;
    case Reason::wrongKind:
      reasonText = "wrong kind";
      break;
    case Reason::invalidValue:
      reasonText = "invalid value";
      break;
  }
  std::string text = path.empty() ? "(top level)" : path;
  text += ": " + reasonText;
  if (!detail.empty())
    text += ": " + detail;
  return text;
}

std::optional<float> narrowToFloat(double value) {
  // Values at or beyond FLT_MAX plus half an ulp round to infinity.
  constexpr double limit = 0x1p128 - 0x1p103;
  if (!std::isfinite(value) || std::fabs(value) >= limit)
    return std::nullopt;
  return static_cast<float>(value);
}

std::optional<std::int64_t> countFromNumber(double value) {
  auto narrowed = narrowToFloat(value);
  if (!narrowed)
    return std::nullopt;
  float truncated = std::trunc(*narrowed);
  // 2^63 is exactly representable as a float; anything at or above it does not fit.
  if (truncated >= 0x1p63f || truncated < -0x1p63f)
    return std::nullopt;
  return static_cast<std::int64_t>(truncated);
}

std::string takeString(std::string_view raw, const ReadContext& context) {
  if (context.carriageReturns == CarriageReturns::keep ||
      raw.find('\r') == std::string_view::npos) {
    return std::string(raw);
  }
  std::string result;
  result.reserve(raw.size());
  for (char c : raw) {
    if (c != '\r')
      result.push_back(c);
  }
  return result;
}

Decoded<JsonElement> parseJson(simdjson::dom::parser& parser, std::string_view json) {
  auto parsed = parser.parse(json.data(), json.size(), true);
  if (parsed.error()) {
    return std::unexpected(
        makeError(DecodeError::Reason::notJSON, "", simdjson::error_message(parsed.error())));
  }
  return parsed.value_unsafe();
}

Decoded<JsonObjectReader> JsonObjectReader::from(JsonElement value, const ReadContext& context) {
  if (value.is_null())
    return std::unexpected(makeError(DecodeError::Reason::null, ""));
  simdjson::dom::object object;
  if (value.get(object))
    return std::unexpected(wrongKind("", "an object", value));
  return JsonObjectReader(object, context);
}

namespace {

// Length and three characters: cheap, and enough to tell apart the keys of one record.
std::size_t keyHash(std::string_view key) {
  std::size_t hash = key.size();
  if (!key.empty()) {
    hash = hash * 31 + static_cast<unsigned char>(key.front());
    hash = hash * 31 + static_cast<unsigned char>(key[key.size() / 2]);
    hash = hash * 31 + static_cast<unsigned char>(key.back());
  }
  return hash;
}

}  // namespace

JsonObjectReader::JsonObjectReader(simdjson::dom::object object, const ReadContext& context)
    : object_(object), context_(&context) {
  buildIndex();
}

void JsonObjectReader::buildIndex() {
  // simdjson's count saturates at 0xFFFFFF; such a giant keeps the walk.
  const std::size_t count = object_.size();
  if (count <= kIndexedFieldCount || count >= 0xFFFFFF)
    return;
  const std::size_t capacity = std::bit_ceil(count * 2);  // at most half full
  index_ = std::make_unique<IndexedField[]>(capacity);
  indexMask_ = capacity - 1;
  for (auto field : object_) {
    std::size_t slot = keyHash(field.key) & indexMask_;
    while (index_[slot].key.data() != nullptr && index_[slot].key != field.key)
      slot = (slot + 1) & indexMask_;
    if (index_[slot].key.data() == nullptr)  // a repeated key keeps its first value
      index_[slot] = {field.key, field.value};
  }
}

std::optional<JsonElement> JsonObjectReader::findIndexed(std::string_view key) const {
  for (std::size_t slot = keyHash(key) & indexMask_;; slot = (slot + 1) & indexMask_) {
    const IndexedField& field = index_[slot];
    if (field.key.data() == nullptr)
      return std::nullopt;
    if (field.key == key)
      return field.value;
  }
}

std::optional<JsonElement> JsonObjectReader::find(std::string_view key) const {
  if (index_)
    return findIndexed(key);
  JsonElement value;
  if (object_.at_key(key).get(value))
    return std::nullopt;
  return value;
}

Decoded<JsonElement> JsonObjectReader::present(std::string_view key) const {
  auto value = find(key);
  if (!value)
    return std::unexpected(makeError(DecodeError::Reason::missing, key));
  if (value->is_null())
    return std::unexpected(makeError(DecodeError::Reason::null, key));
  return *value;
}

Decoded<std::string> JsonObjectReader::requiredString(std::string_view key) const {
  auto value = present(key);
  if (!value)
    return std::unexpected(std::move(value.error()));
  std::string_view text;
  if (value->get(text))
    return std::unexpected(wrongKind(key, "a string", *value));
  return takeString(text, *context_);
}

Decoded<std::optional<std::string>> JsonObjectReader::optionalString(std::string_view key) const {
  auto value = find(key);
  if (!value || value->is_null())
    return std::nullopt;
  std::string_view text;
  if (value->get(text))
    return std::unexpected(wrongKind(key, "a string", *value));
  return takeString(text, *context_);
}

std::optional<std::string> JsonObjectReader::lenientString(std::string_view key) const {
  auto value = find(key);
  std::string_view text;
  if (!value || value->get(text))
    return std::nullopt;
  return takeString(text, *context_);
}

Decoded<std::string> JsonObjectReader::requiredWebAddress(std::string_view key) const {
  auto text = requiredString(key);
  if (text && !isValidWebAddress(*text)) {
    return std::unexpected(
        makeError(DecodeError::Reason::invalidValue, key, "not a valid web address"));
  }
  return text;
}

Decoded<std::optional<std::string>> JsonObjectReader::optionalWebAddress(
    std::string_view key) const {
  auto text = optionalString(key);
  if (text && *text && !isValidWebAddress(**text)) {
    return std::unexpected(
        makeError(DecodeError::Reason::invalidValue, key, "not a valid web address"));
  }
  return text;
}

std::optional<std::string> JsonObjectReader::lenientWebAddress(std::string_view key) const {
  auto text = lenientString(key);
  if (text && !isValidWebAddress(*text))
    return std::nullopt;
  return text;
}

Decoded<bool> JsonObjectReader::requiredBool(std::string_view key) const {
  auto value = present(key);
  if (!value)
    return std::unexpected(std::move(value.error()));
  bool flag = false;
  if (value->get(flag))
    return std::unexpected(wrongKind(key, "true or false", *value));
  return flag;
}

std::optional<bool> JsonObjectReader::lenientBool(std::string_view key) const {
  auto value = find(key);
  bool flag = false;
  if (!value || value->get(flag))
    return std::nullopt;
  return flag;
}

Decoded<double> JsonObjectReader::requiredNumber(std::string_view key) const {
  auto value = present(key);
  if (!value)
    return std::unexpected(std::move(value.error()));
  if (!isNumber(*value))
    return std::unexpected(wrongKind(key, "a number", *value));
  return numberOf(*value);
}

std::optional<float> JsonObjectReader::lenientFloat(std::string_view key) const {
  auto value = find(key);
  if (!value || !isNumber(*value))
    return std::nullopt;
  return narrowToFloat(numberOf(*value));
}

Decoded<std::int64_t> JsonObjectReader::requiredCount(std::string_view key) const {
  auto number = requiredNumber(key);
  if (!number)
    return std::unexpected(std::move(number.error()));
  auto count = countFromNumber(*number);
  if (!count) {
    return std::unexpected(makeError(DecodeError::Reason::invalidValue, key,
                                     "count out of range for a 32-bit float or int64"));
  }
  return *count;
}

Decoded<JsonElement> JsonObjectReader::requiredObject(std::string_view key) const {
  auto value = present(key);
  if (!value)
    return value;
  if (!value->is_object())
    return std::unexpected(wrongKind(key, "an object", *value));
  return value;
}

Decoded<JsonArray> JsonObjectReader::requiredArray(std::string_view key) const {
  auto value = present(key);
  if (!value)
    return std::unexpected(std::move(value.error()));
  JsonArray array;
  if (value->get(array))
    return std::unexpected(wrongKind(key, "an array", *value));
  return array;
}

Decoded<std::optional<JsonArray>> JsonObjectReader::optionalArray(std::string_view key) const {
  auto value = find(key);
  if (!value || value->is_null())
    return std::nullopt;
  JsonArray array;
  if (value->get(array))
    return std::unexpected(wrongKind(key, "an array", *value));
  return array;
}

}  // namespace tessary
