// One JSON value as the record readers see it: a value of simdjson's parsed tree (DomValue)
// or a value met in a single forward pass over the text by the project's own tokenizer
// (StreamValue). The readers are written once against this surface and walk every object's
// fields in order, so a reply becomes records with no tree in between.
//
//   value.fields([&](std::string_view key, StreamValue field) { ... });
//
// A StreamValue may be read once, in document order; the pass checks the grammar of every
// byte, read or passed over, as strictly as the tree parser does (UTF-8, escapes, numbers,
// depth) and records the first fault in its StreamState. Both are used by one thread at a
// time.
#pragma once

#include <simdjson.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/json_reader.h"

namespace tessary {

enum class JsonKind { array, object, number, string, boolean, null, broken };

// "an object", "a number", ...: the kind's name in reading failures.
std::string_view jsonKindName(JsonKind kind);

// The JSON number grammar (RFC 8259), whatever the magnitude.
bool isJsonNumber(std::string_view token);
// The nearest double of a valid number token; ±infinity past the double range.
double numberFromToken(std::string_view token);

// Whether the text opens more containers at once than `limit`, strings skipped: a cheap look
// that tells a text refused for its depth from one refused for another fault.
bool nestsBeyond(std::string_view text, std::size_t limit);

class DomValue {
 public:
  explicit DomValue(simdjson::dom::element element) : element_(element) {}

  JsonKind kind() const;
  bool isNull() const { return element_.is_null(); }
  bool string(std::string_view& out) const { return !element_.get(out); }
  // A string value into `out`, carriage returns treated as the rule says.
  bool text(std::string& out, CarriageReturns carriageReturns) const {
    std::string_view raw;
    if (!string(raw))
      return false;
    assignText(out, raw, carriageReturns);
    return true;
  }
  bool boolean(bool& out) const { return !element_.get(out); }
  bool number(double& out) const;
  void skip() const {}

  template <class Field>
  bool fields(Field&& field) const {
    simdjson::dom::object object;
    if (element_.get(object))
      return false;
    for (auto member : object)
      field(member.key, DomValue(member.value));
    return true;
  }
  template <class Element>
  bool elements(Element&& element) const {
    simdjson::dom::array array;
    if (element_.get(array))
      return false;
    for (auto item : array)
      element(DomValue(item));
    return true;
  }

 private:
  simdjson::dom::element element_;
};

// One forward pass over a text as the readers walk it: where it has got to, the containers
// open around that place, the first fault, and the room that strings holding escapes are
// unescaped into. A fault ends the pass: nothing after it is read.
struct StreamState {
  const char* at = nullptr;  // the next byte to read
  const char* end = nullptr;
  simdjson::error_code error = simdjson::SUCCESS;
  std::size_t maxDepth = simdjson::DEFAULT_MAX_DEPTH;
  std::size_t depth = 0;     // containers open around `at`
  std::string unescaped;     // room for the last string value that held escapes
  std::string unescapedKey;  // room for the last key that held escapes
  std::string skipping;      // the containers a value being passed over has opened

  void fail(simdjson::error_code code) {
    if (error == simdjson::SUCCESS)
      error = code;
    at = end;
  }
  bool broken() const { return error != simdjson::SUCCESS; }
};

// One value of a forward pass, at its first byte. Reading it (a getter that finds its kind,
// or skip()) moves the pass past it; a value left unread by a reader is passed over by the
// object or array that holds it. Every byte passed over is checked against the grammar.
class StreamValue {
 public:
  StreamValue(const char* start, StreamState& state) : start_(start), state_(&state) {}

  JsonKind kind();
  bool isNull() { return kind() == JsonKind::null; }
  // Each getter consumes the value when it is of its kind; otherwise the value stays for
  // skip() or another getter. A string holding escapes is valid until the next one.
  bool string(std::string_view& out);
  // A string value into `out`, carriage returns treated as the rule says.
  bool text(std::string& out, CarriageReturns carriageReturns);
  bool boolean(bool& out);
  bool number(double& out);
  // Checks the grammar of a value that is not read (and of all it holds).
  void skip();

  template <class Field>
  bool fields(Field&& field);
  template <class Element>
  bool elements(Element&& element);

 private:
  bool unread() const { return state_->at == start_ && !state_->broken(); }
  bool enter();  // opens a container: the depth check
  // The next byte that is not white space; a fault when the text ends first.
  bool nextByte(char& c);
  bool nextByteAfterSpace(char& c);
  void passOver();  // skip() of a container, and of any value that holds a fault
  bool textWithEscapes(std::string& out, CarriageReturns carriageReturns, const char* at);

  const char* start_;
  StreamState* state_;
};

// Whether the bytes at `at` spell `word`.
inline bool spellsAt(const char* at, const char* end, std::string_view word) {
  return static_cast<std::size_t>(end - at) >= word.size() &&
         std::memcmp(at, word.data(), word.size()) == 0;
}

inline bool isJsonWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

namespace json_text {

// The first byte at or after `at` that ends a run of plain string bytes: a quote, a
// backslash or a control character (which a string may not hold unescaped), or `end`.
inline const char* plainRunEndBytes(const char* at, const char* end) {
  while (at != end) {
    const auto c = static_cast<unsigned char>(*at);
    if (c == '"' || c == '\\' || c < 0x20)
      return at;
    ++at;
  }
  return end;
}

// The same past the first sixteen bytes, 32 at a time where the processor has AVX2.
const char* plainRunEndLong(const char* at, const char* end);

// Most keys and values end within sixteen bytes: those are found here, inline, with SSE2
// (which every x86-64 has); a longer run goes on out of line.
inline const char* plainRunEnd(const char* at, const char* end) {
#if defined(__SSE2__)
  if (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                                       control);
    if (const int mask = _mm_movemask_epi8(stops); mask != 0)
      return at + std::countr_zero(static_cast<unsigned>(mask));
    // Identifiers (19 digits) and dates (30 bytes) end in the next sixteen.
    if (end - at >= 32) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
      const __m128i nextControl = _mm_cmpeq_epi8(_mm_min_epu8(next, _mm_set1_epi8(0x1F)), next);
      const __m128i nextStops =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('"')),
                                    _mm_cmpeq_epi8(next, _mm_set1_epi8('\\'))),
                       nextControl);
      if (const int mask = _mm_movemask_epi8(nextStops); mask != 0)
        return at + 16 + std::countr_zero(static_cast<unsigned>(mask));
      return plainRunEndLong(at + 32, end);
    }
    return plainRunEndLong(at + 16, end);
  }
#endif
  return plainRunEndBytes(at, end);
}

// The end of the number token at `at` (a minus sign or a digit), checked against the grammar
// as it is passed: null when it is not a number.
const char* numberEnd(const char* at, const char* end);

// The string at state.at once its plain run, [first, at), has ended at something other than
// its closing quote: unescaped into `room`.
bool readStringWithEscapes(StreamState& state, const char* first, const char* at, std::string& room,
                           std::string_view& out);

}  // namespace json_text

// Reads the string whose opening quote is at state.at: a view of the text itself when the
// string holds no escape, else of `room`, where it is unescaped. False after a fault.
inline bool readJsonString(StreamState& state, std::string& room, std::string_view& out) {
  const char* const first = state.at + 1;  // after the opening quote
  const char* const at = json_text::plainRunEnd(first, state.end);
  if (at != state.end && *at == '"') [[likely]] {
    out = std::string_view(first, static_cast<std::size_t>(at - first));
    state.at = at + 1;
    return true;
  }
  return json_text::readStringWithEscapes(state, first, at, room, out);
}

inline JsonKind StreamValue::kind() {
  if (state_->broken())
    return JsonKind::broken;
  switch (*start_) {
    case '{':
      return JsonKind::object;
    case '[':
      return JsonKind::array;
    case '"':
      return JsonKind::string;
    case 't':
    case 'f':
      return JsonKind::boolean;
    case 'n':
      // The kind comes from the first byte alone; "nul" is not null.
      if (!spellsAt(start_, state_->end, "null")) {
        state_->fail(simdjson::N_ATOM_ERROR);
        return JsonKind::broken;
      }
      return JsonKind::null;
    default:
      if (*start_ == '-' || (*start_ >= '0' && *start_ <= '9'))
        return JsonKind::number;
      state_->fail(simdjson::TAPE_ERROR);
      return JsonKind::broken;
  }
}

// Replies come without white space between tokens: the byte at hand is nearly always it.
inline bool StreamValue::nextByte(char& c) {
  const StreamState& state = *state_;
  if (state.at != state.end && static_cast<unsigned char>(*state.at) > ' ') [[likely]] {
    c = *state.at;
    return true;
  }
  return nextByteAfterSpace(c);
}

inline bool StreamValue::text(std::string& out, CarriageReturns carriageReturns) {
  if (!unread() || *start_ != '"')
    return false;
  StreamState& state = *state_;
  const char* const first = start_ + 1;
  const char* const at = json_text::plainRunEnd(first, state.end);
  if (at != state.end && *at == '"') [[likely]] {
    // Records are read into fresh strings: made at their size, rather than through the
    // general replace an assignment goes through. A carriage return is always escaped.
    if (out.empty())
      out = std::string(first, at);
    else
      out.assign(first, at);
    state.at = at + 1;
    return true;
  }
  return textWithEscapes(out, carriageReturns, at);
}

// Most values passed over are strings, atoms and numbers: those are passed here, inline.
inline void StreamValue::skip() {
  if (!unread())
    return;
  StreamState& state = *state_;
  const char* const at = state.at;
  switch (*at) {
    case '"': {
      const char* const stop = json_text::plainRunEnd(at + 1, state.end);
      if (stop != state.end && *stop == '"') {
        state.at = stop + 1;
        return;
      }
      break;
    }
    case 't':
      if (spellsAt(at, state.end, "true")) {
        state.at = at + 4;
        return;
      }
      break;
    case 'f':
      if (spellsAt(at, state.end, "false")) {
        state.at = at + 5;
        return;
      }
      break;
    case 'n':
      if (spellsAt(at, state.end, "null")) {
        state.at = at + 4;
        return;
      }
      break;
    case '{':
    case '[':
      break;
    default:
      if (const char* const after = json_text::numberEnd(at, state.end); after != nullptr) {
        state.at = after;
        return;
      }
      break;
  }
  passOver();
}

inline bool StreamValue::string(std::string_view& out) {
  if (!unread() || *start_ != '"')
    return false;
  return readJsonString(*state_, state_->unescaped, out);
}

template <class Field>
bool StreamValue::fields(Field&& field) {
  if (kind() != JsonKind::object)
    return false;
  if (!enter())
    return true;
  StreamState& state = *state_;
  ++state.at;  // the "{"
  char c;
  if (!nextByte(c))
    return true;
  if (c == '}') {
    ++state.at;
    --state.depth;
    return true;
  }
  for (;;) {
    if (c != '"') {
      state.fail(simdjson::TAPE_ERROR);
      return true;
    }
    std::string_view key;
    if (!readJsonString(state, state.unescapedKey, key))
      return true;
    if (state.at != state.end && *state.at == ':') [[likely]] {
      ++state.at;
    } else {
      if (!nextByte(c))
        return true;
      if (c != ':') {
        state.fail(simdjson::TAPE_ERROR);
        return true;
      }
      ++state.at;
    }
    if (!nextByte(c))
      return true;
    const char* const start = state.at;
    field(key, StreamValue(start, state));
    if (state.at == start)
      StreamValue(start, state).skip();
    if (state.broken() || !nextByte(c))
      return true;
    ++state.at;
    if (c == '}') {
      --state.depth;
      return true;
    }
    if (c != ',' || !nextByte(c)) {
      state.fail(simdjson::TAPE_ERROR);
      return true;
    }
  }
}

template <class Element>
bool StreamValue::elements(Element&& element) {
  if (kind() != JsonKind::array)
    return false;
  if (!enter())
    return true;
  StreamState& state = *state_;
  ++state.at;  // the "["
  char c;
  if (!nextByte(c))
    return true;
  if (c == ']') {
    ++state.at;
    --state.depth;
    return true;
  }
  for (;;) {
    const char* const start = state.at;
    element(StreamValue(start, state));
    if (state.at == start)
      StreamValue(start, state).skip();
    if (state.broken() || !nextByte(c))
      return true;
    ++state.at;
    if (c == ']') {
      --state.depth;
      return true;
    }
    if (c != ',' || !nextByte(c)) {
      state.fail(simdjson::TAPE_ERROR);
      return true;
    }
  }
}

// One forward pass over a whole text, read where it lies (no copy, no index). A root that is
// not an array or an object is left to the tree parser.
class JsonTextPass {
 public:
  JsonTextPass(std::string_view json, std::size_t maxDepth);
  JsonTextPass(const JsonTextPass&) = delete;
  JsonTextPass& operator=(const JsonTextPass&) = delete;

  // The fault that stops the pass before the root, if any.
  simdjson::error_code start();
  bool rootIsContainer() const { return rootIsContainer_; }
  StreamValue root() { return StreamValue(root_, state_); }
  // After the root has been read: the first fault of the pass, trailing content included.
  simdjson::error_code finish();

 private:
  std::string_view text_;
  StreamState state_;
  const char* root_ = nullptr;
  bool rootIsContainer_ = false;
};

}  // namespace tessary
