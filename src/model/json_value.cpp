#include "model/json_value.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/hex_digit.h"

namespace tessary {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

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

namespace {

bool isNumberByte(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

using json_text::plainRunEnd;
using json_text::plainRunEndBytes;

#if defined(__x86_64__)
// 32 bytes at a time, on processors with AVX2 (chosen once, at the first long string).
__attribute__((target("avx2"))) const char* plainRunEndWide(const char* at, const char* end) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i lastControl = _mm256_set1_epi8(0x1F);
  while (end - at >= 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, lastControl), bytes);
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, backslash)),
        control);
    if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(stops)); mask != 0)
      return at + std::countr_zero(mask);
    at += 32;
  }
  return plainRunEndBytes(at, end);
}
#endif

// 16 bytes at a time: every x86-64 has SSE2.
const char* plainRunEndNarrow(const char* at, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  while (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
    if (const int mask = _mm_movemask_epi8(stops); mask != 0)
      return at + std::countr_zero(static_cast<unsigned>(mask));
    at += 16;
  }
#endif
  return plainRunEndBytes(at, end);
}

using PlainRunEnd = const char* (*)(const char*, const char*);

PlainRunEnd choosePlainRunEnd() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2"))
    return plainRunEndWide;
#endif
  return plainRunEndNarrow;
}

}  // namespace

const char* json_text::plainRunEndLong(const char* at, const char* end) {
  static const PlainRunEnd chosen = choosePlainRunEnd();
  return chosen(at, end);
}

namespace {

// Where a string holding escapes is unescaped: the pass's room, used as a plain buffer whose
// length is its capacity (grown by doubling, never shrunk), so that a byte is written once and
// an escape costs a store rather than a library call.
class RoomWriter {
 public:
  explicit RoomWriter(std::string& room) : room_(room) {}
  void push_back(char c) {
    makeRoom(1);
    room_[size_++] = c;
  }
  void append(const char* from, const char* to) {
    const auto count = static_cast<std::size_t>(to - from);
    makeRoom(count);
    std::memcpy(room_.data() + size_, from, count);
    size_ += count;
  }
  std::string_view text() const { return std::string_view(room_.data(), size_); }

 private:
  void makeRoom(std::size_t count) {
    if (room_.size() - size_ < count)
      room_.resize(std::max(room_.size() * 2, size_ + count + 64));
  }

  std::string& room_;
  std::size_t size_ = 0;
};

// Where a string passed over is unescaped to: nowhere.
struct Discard {
  void push_back(char) {}
  void append(const char*, const char*) {}
};

// The four hex digits after a "\u" at `at` (which points at the backslash); -1 when they
// are not there.
long unicodeEscape(const char* at, const char* end) {
  if (end - at < 6 || at[0] != '\\' || at[1] != 'u')
    return -1;
  long value = 0;
  for (int i = 2; i < 6; ++i) {
    const int digit = hexDigitValue(at[i]);
    if (digit < 0)
      return -1;
    value = value * 16 + digit;
  }
  return value;
}

template <class Out>
void appendUTF8(Out& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// One escape at `at` (its backslash) appended to `out`; the place after it, or null when it
// is not a valid escape. As the tree parser: a high surrogate must be followed by a low one,
// and a low surrogate alone is refused.
template <class Out>
const char* unescapeOne(const char* at, const char* end, Out& out, bool dropCR) {
  if (end - at < 2)
    return nullptr;
  switch (at[1]) {
    case '"':
    case '\\':
    case '/':
      out.push_back(at[1]);
      return at + 2;
    case 'b':
      out.push_back('\b');
      return at + 2;
    case 'f':
      out.push_back('\f');
      return at + 2;
    case 'n':
      out.push_back('\n');
      return at + 2;
    case 'r':
      if (!dropCR)
        out.push_back('\r');
      return at + 2;
    case 't':
      out.push_back('\t');
      return at + 2;
    case 'u':
      break;
    default:
      return nullptr;
  }
  const long code = unicodeEscape(at, end);
  if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF))
    return nullptr;
  if (code < 0xD800 || code > 0xDBFF) {
    appendUTF8(out, static_cast<std::uint32_t>(code));
    return at + 6;
  }
  const long low = unicodeEscape(at + 6, end);
  if (low < 0xDC00 || low > 0xDFFF)
    return nullptr;
  appendUTF8(out, static_cast<std::uint32_t>((((code - 0xD800) << 10) | (low - 0xDC00)) + 0x10000));
  return at + 12;
}

// A valid number token as the tree parser holds it: an integer of 64 bits as that integer,
// anything else as the nearest double (±infinity past the doubles, which the tree parser
// refuses and this pass reads for its callers to judge).
double numberValue(std::string_view token) {
  const bool negative = token.front() == '-';
  const std::string_view digits = negative ? token.substr(1) : token;
  if (digits.size() <= 18 &&
      digits.find_first_of(".eE") == std::string_view::npos) {  // fits an int64 whatever it is
    std::int64_t magnitude = 0;
    for (char c : digits)
      magnitude = magnitude * 10 + (c - '0');
    return static_cast<double>(negative ? -magnitude : magnitude);  // "-0" is 0, as a tree's
  }
  const char* const first = token.data();
  const char* const last = token.data() + token.size();
  if (token.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t signedValue = 0;
    if (auto [end, error] = std::from_chars(first, last, signedValue); error == std::errc())
      return static_cast<double>(signedValue);
    std::uint64_t unsignedValue = 0;
    if (auto [end, error] = std::from_chars(first, last, unsignedValue); error == std::errc())
      return static_cast<double>(unsignedValue);
  }
  double value = 0;
  if (auto [end, error] = std::from_chars(first, last, value); error == std::errc())
    return value;
  return numberFromToken(token);  // beyond the doubles either way
}

}  // namespace

namespace {

// The rest of a string that holds an escape, from `at` (the first byte after the plain run
// already in `out`) to its closing quote, unescaped onto `out`.
template <class Out>
bool unescapeRest(StreamState& state, const char* at, Out& out, bool dropCR) {
  for (;;) {
    if (at == state.end) {
      state.fail(simdjson::UNCLOSED_STRING);
      return false;
    }
    if (*at == '"')
      break;
    if (*at != '\\') {
      state.fail(simdjson::UNESCAPED_CHARS);
      return false;
    }
    at = unescapeOne(at, state.end, out, dropCR);
    if (at == nullptr) {
      state.fail(simdjson::STRING_ERROR);
      return false;
    }
    const char* const run = at;
    at = plainRunEnd(run, state.end);
    out.append(run, at);
  }
  state.at = at + 1;
  return true;
}

}  // namespace

bool json_text::readStringWithEscapes(StreamState& state, const char* first, const char* at,
                                      std::string& room, std::string_view& out) {
  RoomWriter writer(room);
  writer.append(first, at);
  if (!unescapeRest(state, at, writer, false))
    return false;
  out = writer.text();
  return true;
}

bool StreamValue::nextByteAfterSpace(char& c) {
  StreamState& state = *state_;
  while (state.at != state.end && isJsonWhiteSpace(*state.at))
    ++state.at;
  if (state.at == state.end) {
    state.fail(simdjson::TAPE_ERROR);
    return false;
  }
  c = *state.at;
  return true;
}

bool StreamValue::textWithEscapes(std::string& out, CarriageReturns carriageReturns,
                                  const char* at) {
  // Unescaped in the pass's room first, so that the record's string is made once, at its
  // size, rather than grown by steps.
  StreamState& state = *state_;
  RoomWriter writer(state.unescaped);
  writer.append(start_ + 1, at);
  if (!unescapeRest(state, at, writer, carriageReturns == CarriageReturns::remove))
    return false;
  out.assign(writer.text());
  return true;
}

bool StreamValue::boolean(bool& out) {
  if (!unread())
    return false;
  if (*start_ == 't' && spellsAt(start_, state_->end, "true")) {
    state_->at += 4;
    out = true;
    return true;
  }
  if (*start_ == 'f' && spellsAt(start_, state_->end, "false")) {
    state_->at += 5;
    out = false;
    return true;
  }
  if (*start_ == 't' || *start_ == 'f')
    state_->fail(*start_ == 't' ? simdjson::T_ATOM_ERROR : simdjson::F_ATOM_ERROR);
  return false;
}

bool StreamValue::number(double& out) {
  if (!unread() || (*start_ != '-' && !isDigit(*start_)))
    return false;
  // Most numbers are integers of a few digits: read as they are passed over.
  const bool negative = *start_ == '-';
  const char* const digits = start_ + (negative ? 1 : 0);
  const char* at = digits;
  // Eighteen digits always fit an int64; a nineteenth is left to the general reading below.
  std::int64_t magnitude = 0;
  while (at != state_->end && isDigit(*at) && at - digits < 18) {
    magnitude = magnitude * 10 + (*at - '0');
    ++at;
  }
  const auto count = at - digits;
  if (count > 0 && (at == state_->end || !isNumberByte(*at)) && (*digits != '0' || count == 1)) {
    out = static_cast<double>(negative ? -magnitude : magnitude);  // "-0" is 0, as a tree's
    state_->at = at;
    return true;
  }
  const char* end = start_;
  while (end != state_->end && isNumberByte(*end))
    ++end;
  const std::string_view token(start_, static_cast<std::size_t>(end - start_));
  if (!isJsonNumber(token)) {
    state_->fail(simdjson::NUMBER_ERROR);
    return false;
  }
  out = numberValue(token);
  state_->at = end;
  return true;
}

bool StreamValue::enter() {
  if (++state_->depth > state_->maxDepth) {
    state_->fail(simdjson::DEPTH_ERROR);
    return false;
  }
  return true;
}

namespace {}  // namespace

// The end of the number token at `at` (a minus sign or a digit), checked against the grammar
// as it is passed: null when it is not a number. A number byte right after the token means
// the token read on into something the grammar refuses ("01", "1.2.3", "1e5e5").
const char* json_text::numberEnd(const char* at, const char* end) {
  if (*at == '-' && ++at == end)
    return nullptr;
  if (*at == '0') {
    ++at;
  } else if (isDigit(*at)) {
    while (++at != end && isDigit(*at)) {
    }
  } else {
    return nullptr;
  }
  if (at != end && *at == '.') {
    if (++at == end || !isDigit(*at))
      return nullptr;
    while (++at != end && isDigit(*at)) {
    }
  }
  if (at != end && (*at == 'e' || *at == 'E')) {
    if (++at != end && (*at == '+' || *at == '-'))
      ++at;
    if (at == end || !isDigit(*at))
      return nullptr;
    while (++at != end && isDigit(*at)) {
    }
  }
  if (at != end && isNumberByte(*at))
    return nullptr;
  return at;
}

// One loop over the bytes with a stack of the containers it has opened, rather than a call
// per value: most of a reply's fields are passed over. The place is kept in a local and
// written back only where the pass's state is needed (a fault, a string with escapes).
void StreamValue::passOver() {
  StreamState& state = *state_;
  const char* at = state.at;
  const char* const end = state.end;
  std::size_t depth = state.depth;
  std::string& open = state.skipping;  // "}" or "]" for each container opened here
  open.clear();
  const auto fail = [&](simdjson::error_code code) {
    state.at = at;
    state.fail(code);
  };
  // Past white space to the next byte; false (a fault) when the text ends first.
  const auto token = [&]() {
    if (at != end && static_cast<unsigned char>(*at) > ' ') [[likely]]
      return true;
    while (at != end && isJsonWhiteSpace(*at))
      ++at;
    if (at == end) {
      fail(simdjson::TAPE_ERROR);
      return false;
    }
    return true;
  };
  // The string whose opening quote is at `at`.
  const auto string = [&]() {
    const char* const stop = plainRunEnd(at + 1, end);
    if (stop != end && *stop == '"') [[likely]] {
      at = stop + 1;
      return true;
    }
    state.at = at;
    Discard nowhere;
    if (!unescapeRest(state, stop, nowhere, false))
      return false;
    at = state.at;
    return true;
  };
  for (;;) {
    // A value at `at`.
    switch (*at) {
      case '{':
      case '[': {
        const char close = *at == '{' ? '}' : ']';
        if (++depth > state.maxDepth)
          return fail(simdjson::DEPTH_ERROR);
        ++at;
        if (!token())
          return;
        if (*at == close) {
          ++at;
          --depth;
          break;
        }
        open.push_back(close);
        if (close == ']')
          continue;  // its first element
        goto key;
      }
      case '"':
        if (!string())
          return;
        break;
      case 't':
        if (!spellsAt(at, end, "true"))
          return fail(simdjson::T_ATOM_ERROR);
        at += 4;
        break;
      case 'f':
        if (!spellsAt(at, end, "false"))
          return fail(simdjson::F_ATOM_ERROR);
        at += 5;
        break;
      case 'n':
        if (!spellsAt(at, end, "null"))
          return fail(simdjson::N_ATOM_ERROR);
        at += 4;
        break;
      default: {
        if (*at != '-' && !isDigit(*at))
          return fail(simdjson::TAPE_ERROR);
        const char* const after = json_text::numberEnd(at, end);
        if (after == nullptr)
          return fail(simdjson::NUMBER_ERROR);
        at = after;
        break;
      }
    }
    // After a value: the end of the skip, a comma, or the end of its container.
    for (;;) {
      if (open.empty()) {
        state.at = at;
        return;
      }
      if (!token())
        return;
      const char c = *at++;
      if (c == open.back()) {
        open.pop_back();
        --depth;
        continue;
      }
      if (c != ',' || !token())
        return fail(simdjson::TAPE_ERROR);
      break;
    }
    if (open.back() == ']')
      continue;
  key:
    // A key, its ":", and the value after it.
    if (*at != '"')
      return fail(simdjson::TAPE_ERROR);
    if (!string() || !token())
      return;
    if (*at != ':')
      return fail(simdjson::TAPE_ERROR);
    ++at;
    if (!token())
      return;
  }
}

JsonTextPass::JsonTextPass(std::string_view json, std::size_t maxDepth) : text_(json) {
  state_.at = text_.data();
  state_.end = text_.data() + text_.size();
  state_.maxDepth = maxDepth;
}

simdjson::error_code JsonTextPass::start() {
  // UTF-8 is checked over the whole text at once, as the tree parser checks it: outside the
  // strings only ASCII can pass the grammar anyway.
  if (!simdjson::validate_utf8(text_.data(), text_.size()))
    return simdjson::UTF8_ERROR;
  while (state_.at != state_.end && isJsonWhiteSpace(*state_.at))
    ++state_.at;
  if (state_.at == state_.end)
    return simdjson::EMPTY;
  root_ = state_.at;
  rootIsContainer_ = *root_ == '[' || *root_ == '{';
  return simdjson::SUCCESS;
}

simdjson::error_code JsonTextPass::finish() {
  if (state_.at == root_ && !state_.broken())
    root().skip();  // a root its reader did not read is still checked
  if (state_.broken())
    return state_.error;
  while (state_.at != state_.end && isJsonWhiteSpace(*state_.at))
    ++state_.at;
  // Anything after the root is a second value: not one JSON text.
  if (state_.at != state_.end)
    return simdjson::TRAILING_CONTENT;
  return simdjson::SUCCESS;
}

}  // namespace tessary
