#include "model/json_value.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tessary {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trimmedToken(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                            token.back() == '\r'))
    token.remove_suffix(1);
  return token;
}

}  // namespace

std::string_view jsonKindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::array:
      return "an array";
    case JsonKind::object:
      return "an object";
    case JsonKind::number:
      return "a number";
    case JsonKind::string:
      return "a string";
    case JsonKind::boolean:
      return "a boolean";
    case JsonKind::null:
      return "null";
    case JsonKind::broken:
      break;
  }
  return "an unknown value";
}

bool isJsonNumber(std::string_view token) {
  std::size_t at = 0;
  const std::size_t size = token.size();
  if (at < size && token[at] == '-')
    ++at;
  if (at >= size)
    return false;
  if (token[at] == '0') {
    ++at;
  } else if (isDigit(token[at])) {
    while (at < size && isDigit(token[at]))
      ++at;
  } else {
    return false;
  }
  if (at < size && token[at] == '.') {
    ++at;
    if (at >= size || !isDigit(token[at]))
      return false;
    while (at < size && isDigit(token[at]))
      ++at;
  }
  if (at < size && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < size && (token[at] == '+' || token[at] == '-'))
      ++at;
    if (at >= size || !isDigit(token[at]))
      return false;
    while (at < size && isDigit(token[at]))
      ++at;
  }
  return at == size;
}

double numberFromToken(std::string_view token) {
  // Only numbers simdjson refuses come here (past the 64-bit integers or the doubles): rare,
  // so strtod on a terminated copy. It gives ±HUGE_VAL on overflow and 0 on underflow.
  const std::string text(token);
  errno = 0;
  const double value = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && std::fabs(value) >= 1.0)
    return std::copysign(INFINITY, value);
  return value;
}

JsonKind DomValue::kind() const {
  using Type = simdjson::dom::element_type;
  switch (element_.type()) {
    case Type::ARRAY:
      return JsonKind::array;
    case Type::OBJECT:
      return JsonKind::object;
    case Type::INT64:
    case Type::UINT64:
    case Type::DOUBLE:
      return JsonKind::number;
    case Type::STRING:
      return JsonKind::string;
    case Type::BOOL:
      return JsonKind::boolean;
    case Type::NULL_VALUE:
      return JsonKind::null;
  }
  return JsonKind::broken;
}

bool DomValue::number(double& out) const {
  using Type = simdjson::dom::element_type;
  switch (element_.type()) {
    case Type::INT64:
      out = static_cast<double>(std::int64_t(element_));
      return true;
    case Type::UINT64:
      out = static_cast<double>(std::uint64_t(element_));
      return true;
    case Type::DOUBLE:
      out = double(element_);
      return true;
    default:
      return false;
  }
}

JsonKind StreamValue::findKind() {
  if (state_->broken())
    return JsonKind::broken;
  using Type = simdjson::ondemand::json_type;
  simdjson::ondemand::json_type type;
  if (auto error = value_.type().get(type)) {
    state_->fail(error);
    return JsonKind::broken;
  }
  switch (type) {
    case Type::array:
      return JsonKind::array;
    case Type::object:
      return JsonKind::object;
    case Type::number:
      return JsonKind::number;
    case Type::string:
      return JsonKind::string;
    case Type::boolean:
      return JsonKind::boolean;
    case Type::null: {
      // The kind comes from the first byte alone; "nul" or "nullx" is not null.
      bool isNull = false;
      if (value_.is_null().get(isNull) || !isNull) {
        state_->fail(simdjson::N_ATOM_ERROR);
        return JsonKind::broken;
      }
      return JsonKind::null;
    }
  }
  return JsonKind::broken;
}

bool StreamValue::string(std::string_view& out) {
  if (kind() != JsonKind::string)
    return false;
  auto result = value_.get_string();
  if (result.error() == simdjson::SUCCESS) {
    out = result.value_unsafe();
    return true;
  }
  state_->fail(result.error());
  return false;
}

bool StreamValue::boolean(bool& out) {
  if (kind() != JsonKind::boolean)
    return false;
  auto result = value_.get_bool();
  if (result.error() == simdjson::SUCCESS) {
    out = result.value_unsafe();
    return true;
  }
  state_->fail(result.error());
  return false;
}

bool StreamValue::number(double& out) {
  if (kind() != JsonKind::number)
    return false;
  auto result = value_.get_double();
  if (result.error() == simdjson::SUCCESS) {
    out = result.value_unsafe();
    return true;
  }
  // simdjson refuses integers past 64 bits and doubles past their range; both are valid
  // JSON, read here as the nearest double (or an infinity for a caller to judge).
  const std::string_view token = trimmedToken(value_.raw_json_token());
  if (!isJsonNumber(token)) {
    state_->fail(result.error());
    return false;
  }
  out = numberFromToken(token);
  return true;
}

bool StreamValue::enter() {
  if (value_.current_depth() > static_cast<std::int32_t>(state_->maxDepth)) {
    state_->fail(simdjson::DEPTH_ERROR);
    return false;
  }
  return true;
}

void StreamValue::skip() {
  switch (kind()) {
    case JsonKind::object:
      fields([](std::string_view, StreamValue field) { field.skip(); });
      return;
    case JsonKind::array:
      elements([](StreamValue element) { element.skip(); });
      return;
    case JsonKind::number: {
      // The grammar alone: a number of any magnitude is valid JSON.
      if (!isJsonNumber(trimmedToken(value_.raw_json_token())))
        state_->fail(simdjson::NUMBER_ERROR);
      return;
    }
    case JsonKind::string: {
      // The structural pass has checked UTF-8, control characters and the closing quote;
      // only escapes are left, and only a string holding a backslash has any.
      // The string is consumed either way: left to simdjson's own skipping, a string that a
      // ":" follows would be taken for a key and its "value" passed over unchecked.
      const std::string_view token = value_.raw_json_token();
      if (holdsBackslash(token.data(), token.size())) {
        std::string_view ignored;
        if (auto error = value_.get_string().get(ignored))
          state_->fail(error);
      } else {
        simdjson::ondemand::raw_json_string ignored;
        if (auto error = value_.get_raw_json_string().get(ignored))
          state_->fail(error);
      }
      return;
    }
    case JsonKind::boolean: {
      bool ignored = false;
      if (auto error = value_.get_bool().get(ignored))
        state_->fail(error);
      return;
    }
    case JsonKind::null:
    case JsonKind::broken:
      return;
  }
}

}  // namespace tessary

namespace tessary {

namespace {

// Whether the text opens more containers at once than `limit`, strings skipped. The parser's
// first stage indexes every bracket before any depth is checked, four bytes each: a text of
// nothing but brackets would hold several times its size for a read that must fail.
bool nestsBeyond(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\')
          ++at;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > limit)
        return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

JsonTextPass::JsonTextPass(std::string_view json, std::size_t maxDepth) : text_(json) {
  state_.maxDepth = maxDepth;
}

simdjson::error_code JsonTextPass::start() {
  // The pass refuses a container past maxDepth itself (naming the key); simdjson's own depth
  // must lie beyond that, or its checks in unoptimised builds stop the program at a depth
  // the pass was about to refuse.
  // Beyond the parser's own depth the read fails whatever the pass would find first; it fails
  // here, before the parser's index is made.
  if (nestsBeyond(std::string_view(text_.data(), text_.size()), state_.maxDepth + 2))
    return simdjson::DEPTH_ERROR;
  if (auto error = parser_.allocate(text_.size(), state_.maxDepth + 2))
    return error;
  if (auto error = parser_.iterate(text_).get(document_))
    return error;
  simdjson::ondemand::json_type type;
  if (auto error = document_.type().get(type))
    return error;
  rootIsContainer_ =
      type == simdjson::ondemand::json_type::array || type == simdjson::ondemand::json_type::object;
  return simdjson::SUCCESS;
}

StreamValue JsonTextPass::root() {
  simdjson::ondemand::value value;
  if (auto error = document_.get_value().get(value))
    state_.fail(error);
  return StreamValue(value, state_);
}

simdjson::error_code JsonTextPass::finish() {
  if (state_.broken())
    return state_.error;
  // Anything after the root is a second value: not one JSON text.
  if (!document_.current_location().error())
    return simdjson::TRAILING_CONTENT;
  return simdjson::SUCCESS;
}

}  // namespace tessary
