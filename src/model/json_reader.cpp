/*
 * Builds the errors that record readers return and applies the shared rules for numbers, strings
 * and parsing. A failure starts at the value at fault and gains its path as each enclosing level
 * adds its key or index in front, so those calls must run from the innermost level outwards.
 * Counts pass through the float narrowing first and inherit its refusals.
 */
#include "model/json_reader.h"

#include <cmath>
#include <limits>

#include "base/json_path.h"

namespace tessary {

namespace {

DecodeError makeError(DecodeError::Reason reason, std::string_view key, std::string detail = {}) {
  return DecodeError{reason, std::string(key), std::move(detail)};
}

}  // namespace

DecodeError& DecodeError::within(std::string_view key) {
  prependJsonKey(path, key);
  return *this;
}

DecodeError& DecodeError::withinIndex(std::size_t index) {
  // Built by appending: GCC 12 reports a false -Wrestrict for "[" + std::to_string(...).
  std::string prefixed;
  // A 64-bit index has at most 20 digits; two brackets and a dot make 23 characters, within the 24
  // reserved.
  prefixed.reserve(path.size() + 24);
  prefixed += '[';
  prefixed += std::to_string(index);
  prefixed += ']';
  // A key needs a dot after the index, a nested index does not: "id" becomes "[3].id", "[1]"
  // becomes "[3][1]".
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

// Whole numbers beyond 2^24 can change in the narrowing: 16777217 gives 16777216. Fractions drop
// towards zero, so -0.9 gives 0.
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
  std::string result;
  assignText(result, raw, context.carriageReturns);
  return result;
}

void assignText(std::string& out, std::string_view raw, CarriageReturns carriageReturns) {
  if (carriageReturns == CarriageReturns::keep || raw.find('\r') == std::string_view::npos) {
    out.assign(raw);
    return;
  }
  // From here `raw` must not view `out`, whose contents are cleared before `raw` is read.
  out.clear();
  out.reserve(raw.size());
  for (char c : raw) {
    if (c != '\r')
      out.push_back(c);
  }
}

Decoded<JsonElement> parseJson(simdjson::dom::parser& parser, std::string_view json) {
  // The final true lets simdjson copy the input into a padded buffer, so callers need not supply
  // padding.
  auto parsed = parser.parse(json.data(), json.size(), true);
  if (parsed.error()) {
    return std::unexpected(
        makeError(DecodeError::Reason::notJSON, "", simdjson::error_message(parsed.error())));
  }
  return parsed.value_unsafe();
}

}  // namespace tessary
