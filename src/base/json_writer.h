// Writing records as compact JSON text with RapidJSON's Writer. Every Writer call is
// checked and non-finite numbers are refused, so a failed write never leaves broken JSON
// unnoticed; the failure names the key being written.
//
//   JsonOutput out(writer);
//   out.startObject().key("w").number(1200.0f).endObject();
//   if (!out.ok()) return std::unexpected(out.error());
//
// One JsonOutput per writer and thread.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessary {

// RapidJSON's string buffer under a name of its own. RapidJSON's writer moves string
// characters one by one; for JsonWriter the runs that need no escaping are copied whole and
// raw values in one copy (below), which made writing the cache file several times faster. A
// type of our own keeps that from changing Writer<StringBuffer> for RapidJSON's other users
// in the program.
class JsonTextBuffer : public rapidjson::StringBuffer {};
using JsonWriter = rapidjson::Writer<JsonTextBuffer>;

// RapidJSON's fast paths for its own buffer, found by argument-dependent lookup.
inline void PutReserve(JsonTextBuffer& buffer, std::size_t count) {
  buffer.Reserve(count);
}
inline void PutUnsafe(JsonTextBuffer& buffer, char c) {
  buffer.PutUnsafe(c);
}

// Appends `text` to `buffer` as a JSON string, quoted and escaped byte for byte as RapidJSON's
// writer escapes it: the runs that need no escape are copied whole, found 32 bytes a step with
// AVX2 where the processor has it and 16 with SSE2 otherwise (eight and four for short
// strings), so a string costs one call however many keys and short values a record has.
void putJsonString(JsonTextBuffer& buffer, const char* text, std::size_t size);

// The escaped text of a string, without its quotes, at `out`, which has room for six bytes
// for each of `text`; gives the end of what it wrote.
char* putJsonStringText(const char* text, std::size_t size, char* out);

inline void putJsonString(JsonTextBuffer& buffer, const char* text, std::size_t size) {
  // Room for the longest form (every byte a six-character escape), given back at the end:
  // no capacity check per piece, and room for the scans' whole-block stores.
  const std::size_t room = 2 + size * 6;
  char* const start = buffer.Push(room);
  start[0] = '"';
  char* const end = putJsonStringText(text, size, start + 1);
  end[0] = '"';
  buffer.Pop(room - static_cast<std::size_t>(end + 1 - start));
}

// The length of the run at the start of [text, text + size) that JSON needs no escape for
// (no control character, quotation mark or backslash).
std::size_t unescapedRunLength(const char* text, std::size_t size);

// Copies a short text (a key: at most kShortPlainLimit bytes) to `out` when it needs no
// escape at all and says whether it did; the test and the copy are one pass of eight-byte
// words the compiler inlines, the last word overlapping the one before. `out` has room for
// kShortPlainLimit bytes; a text that needs an escape may leave some of its bytes there.
inline constexpr std::size_t kShortPlainLimit = 64;
inline bool putShortPlainText(const char* text, std::size_t size, char* out) {
  if (size > kShortPlainLimit)
    return false;
  // A byte needs an escape when it is below 0x20, a quotation mark or a backslash: as flags
  // in the top bit of each byte of a little-endian word (exact for the lowest flagged byte,
  // which is all a yes or no needs).
  constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101u;
  constexpr std::uint64_t kTops = 0x8080'8080'8080'8080u;
  const auto special = [](std::uint64_t word) {
    const auto zeroByte = [](std::uint64_t w) { return (w - kOnes) & ~w & kTops; };
    return ((word - kOnes * 0x20) & ~word & kTops) | zeroByte(word ^ (kOnes * '"')) |
           zeroByte(word ^ (kOnes * '\\'));
  };
  if (std::endian::native == std::endian::little && size >= 8) {
    std::uint64_t found = 0;
    for (std::size_t at = 0;; at += 8) {
      const std::size_t place = std::min(at, size - 8);
      std::uint64_t word;
      std::memcpy(&word, text + place, 8);
      std::memcpy(out + place, &word, 8);
      found |= special(word);
      if (at + 8 >= size)
        return found == 0;
    }
  }
  if (std::endian::native == std::endian::little && size >= 4) {
    // Two four-byte words that overlap, tested as one eight-byte word.
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, text, 4);
    std::memcpy(&high, text + size - 4, 4);
    std::memcpy(out, &low, 4);
    std::memcpy(out + size - 4, &high, 4);
    return special(std::uint64_t{high} << 32 | low) == 0;
  }
  for (std::size_t at = 0; at != size; ++at) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\')
      return false;
    out[at] = c;
  }
  return true;
}

}  // namespace tessary

// JsonWriter's strings and raw values are written by the functions above in place of
// RapidJSON's character-by-character loops; the bytes written are the same.
template <>
inline bool rapidjson::Writer<tessary::JsonTextBuffer>::WriteString(const char* str,
                                                                    SizeType length) {
  tessary::putJsonString(*os_, str, length);
  return true;
}

template <>
inline bool rapidjson::Writer<tessary::JsonTextBuffer>::WriteRawValue(const char* json,
                                                                      std::size_t length) {
  std::memcpy(os_->Push(length), json, length);
  return true;
}

// The separator before a value, as RapidJSON writes it, in a form the compiler inlines.
template <>
inline void rapidjson::Writer<tessary::JsonTextBuffer>::Prefix(Type type) {
  (void)type;
  if (level_stack_.GetSize() == 0) [[unlikely]] {
    RAPIDJSON_ASSERT(!hasRoot_);
    hasRoot_ = true;
    return;
  }
  Level* const level = level_stack_.template Top<Level>();
  if (level->valueCount > 0)
    os_->Put(level->inArray || level->valueCount % 2 == 0 ? ',' : ':');
  RAPIDJSON_ASSERT(level->inArray || level->valueCount % 2 != 0 || type == kStringType);
  ++level->valueCount;
}

// A key that needs no escape (every key the records write) goes out with the comma before it
// and its quotes in one copy, without the string scan: a record is mostly keys. Any other
// key, or a key where RapidJSON would take it for a value, is written as RapidJSON writes it.
template <>
[[gnu::always_inline]] inline bool rapidjson::Writer<tessary::JsonTextBuffer>::Key(const char* str,
                                                                                   SizeType length,
                                                                                   bool copy) {
  if (level_stack_.GetSize() == 0) [[unlikely]]
    return String(str, length, copy);
  Level* const level = level_stack_.template Top<Level>();
  if (level->inArray || level->valueCount % 2 != 0) [[unlikely]]
    return String(str, length, copy);
  constexpr std::size_t kRoom = tessary::kShortPlainLimit + 3;
  char* const start = os_->Push(kRoom);
  char* out = start;
  *out = ',';
  out += level->valueCount > 0;
  *out++ = '"';
  if (!tessary::putShortPlainText(str, length, out)) [[unlikely]] {
    os_->Pop(kRoom);
    return String(str, length, copy);
  }
  out += length;
  *out++ = '"';
  os_->Pop(kRoom - static_cast<std::size_t>(out - start));
  ++level->valueCount;
  return true;
}

// Literals and integers in one copy each. A JsonTextBuffer needs no flush at the end of the
// text, so the values skip the writer's check for it.
template <>
inline bool rapidjson::Writer<tessary::JsonTextBuffer>::Null() {
  Prefix(kNullType);
  std::memcpy(os_->Push(4), "null", 4);
  return true;
}

template <>
inline bool rapidjson::Writer<tessary::JsonTextBuffer>::Bool(bool b) {
  Prefix(b ? kTrueType : kFalseType);
  if (b)
    std::memcpy(os_->Push(4), "true", 4);
  else
    std::memcpy(os_->Push(5), "false", 5);
  return true;
}

template <>
inline bool rapidjson::Writer<tessary::JsonTextBuffer>::Int64(std::int64_t i64) {
  Prefix(kNumberType);
  // The digits go straight into room for the longest (a sign and 19 digits): a copy of a
  // length known only at run time is a call.
  constexpr std::size_t kRoom = 20;
  char* const digits = os_->Push(kRoom);
  const char* const end = internal::i64toa(i64, digits);
  os_->Pop(kRoom - static_cast<std::size_t>(end - digits));
  return true;
}

namespace tessary {

struct EncodeError {
  std::string path;  // the key being written when it failed
  std::string detail;

  EncodeError& within(std::string_view key);
  std::string message() const;
};

using Encoded = std::expected<void, EncodeError>;

// The text a buffer holds.
inline std::string jsonTextOf(const JsonTextBuffer& buffer) {
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Runs `write` (JsonWriter& -> Encoded) on a writer of its own; the text it wrote, or its
// failure.
//
//   auto text = writeJsonText([&](JsonWriter& writer) { return writeUser(writer, user); });
template <class Write>
std::expected<std::string, EncodeError> writeJsonText(Write&& write) {
  JsonTextBuffer buffer;
  JsonWriter writer(buffer);
  if (auto written = write(writer); !written)
    return std::unexpected(std::move(written.error()));
  return jsonTextOf(buffer);
}

// How strings are escaped. `minimal` escapes only what JSON requires. `ascii` is the other
// form web services send: every non-ASCII character as a \u escape (lower-case hex,
// surrogate pairs beyond U+FFFF) and "/" as "\/"; the emulator writes it so that readers
// meet both.
enum class JsonEscaping { minimal, ascii };

// A checking front for JsonWriter. After the first failure every call does nothing and
// ok() stays false. Several outputs may take turns on one writer (a nested value written
// with other escaping).
class JsonOutput {
 public:
  explicit JsonOutput(JsonWriter& writer, JsonEscaping escaping = JsonEscaping::minimal)
      : writer_(&writer), escaping_(escaping) {}

  // The calls a record makes for every field are inline: a cache file is tens of thousands
  // of them, and a call each cost a third of the writing.
  JsonOutput& startObject() { return ok_ ? check(writer_->StartObject(), "an object") : *this; }
  JsonOutput& endObject() {
    return ok_ ? check(writer_->EndObject(), "the end of an object") : *this;
  }
  JsonOutput& startArray() { return ok_ ? check(writer_->StartArray(), "an array") : *this; }
  JsonOutput& endArray() { return ok_ ? check(writer_->EndArray(), "the end of an array") : *this; }
  // `name` must outlive the output (the records pass literals): it is kept, not copied,
  // to name the key in a failure.
  JsonOutput& key(std::string_view name) {
    if (!ok_)
      return *this;
    currentKey_ = name;
    return check(writer_->Key(name.data(), static_cast<rapidjson::SizeType>(name.size())), "a key");
  }
  // A literal's length is known where it is written, so its test and copy unroll there.
  template <std::size_t N>
  [[gnu::always_inline]] JsonOutput& key(const char (&name)[N]) {
    if (!ok_)
      return *this;
    currentKey_ = std::string_view(name, N - 1);
    return check(writer_->Key(name, N - 1), "a key");
  }
  JsonOutput& string(std::string_view value) {
    if (!ok_)
      return *this;
    if (escaping_ == JsonEscaping::ascii)
      return asciiString(value);
    return check(writer_->String(value.data(), static_cast<rapidjson::SizeType>(value.size())),
                 "a string");
  }
  JsonOutput& boolean(bool value) { return ok_ ? check(writer_->Bool(value), "a boolean") : *this; }
  JsonOutput& integer(std::int64_t value) {
    return ok_ ? check(writer_->Int64(value), "an integer") : *this;
  }
  // Shortest text that reads back as the same value ("675", "1.5"); non-finite fails.
  JsonOutput& number(double value);
  JsonOutput& number(float value);
  // RapidJSON's decimal form, which always has a fraction or an exponent ("1.0"), so the
  // value reads back as a floating-point number and not as an integer; non-finite fails.
  JsonOutput& real(double value);
  JsonOutput& null() { return ok_ ? check(writer_->Null(), "null") : *this; }
  // JSON text written elsewhere, placed as one value; the caller vouches that it is JSON.
  JsonOutput& raw(std::string_view json);
  // Passes on a nested writer's result (named under the current key).
  JsonOutput& nested(const Encoded& result);

  bool ok() const { return ok_; }
  JsonEscaping escaping() const { return escaping_; }
  const EncodeError& error() const { return error_; }
  Encoded result() const;
  JsonWriter& writer() { return *writer_; }

 private:
  JsonOutput& check(bool written, std::string_view what) {
    if (!written && ok_) [[unlikely]]
      fail(what);
    return *this;
  }
  void fail(std::string_view what);
  // False, with the failure recorded, for infinities and NaN, which JSON cannot hold.
  bool acceptsNumber(double value);
  JsonOutput& asciiString(std::string_view value);
  template <class Number>
  JsonOutput& shortestNumber(Number value);

  JsonWriter* writer_;
  JsonEscaping escaping_;
  bool ok_ = true;
  std::string_view currentKey_;
  EncodeError error_;
};

// A key known where it is written, kept as the text that goes before its value: `,"key":`.
// A key that JSON would need an escape for does not compile.
template <std::size_t N>
struct JsonKey {
  consteval JsonKey(const char (&name)[N]) {  // NOLINT: made from a literal on purpose
    text[0] = ',';
    text[1] = '"';
    for (std::size_t at = 0; at + 1 < N; ++at) {
      const char c = name[at];
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\')
        throw "a key that needs an escape";  // not a constant expression: a compile error
      text[at + 2] = c;
    }
    text[N + 1] = '"';
    text[N + 2] = ':';
  }
  // The text after the comma.
  static constexpr std::size_t kSize = N + 2;
  char text[N + 3] = {};
};

namespace json_writer_detail {
// The writer's own state, reached the one way C++ allows for a base's protected members.
struct WriterAccess : JsonWriter {
  using JsonWriter::Level;
  static constexpr auto kStream = &WriterAccess::os_;
  static constexpr auto kLevels = &WriterAccess::level_stack_;
};
}  // namespace json_writer_detail

// A run of fields of the object a JsonOutput is in, written through a cursor kept in locals:
// the position, the room left and whether a comma is due stay in registers from field to
// field, and the buffer and the writer's state are read once when the run starts and written
// once when it ends. Each key goes out with its comma, quotes and colon in one fixed copy.
// Between start and end nothing else may write to the writer (end the run before a nested
// value). A run on an output that has failed, or that escapes as `ascii`, writes through the
// output's own calls, byte for byte the same.
//
//   out.startObject();
//   JsonFields fields(out);
//   fields.string<"id_str">(user.id).integer<"followers_count">(user.followers);
//   fields.end();
//   out.key("user").nested(...);
class JsonFields {
 public:
  explicit JsonFields(JsonOutput& out) : out_(&out) {
    if (!out.ok() || out.escaping() != JsonEscaping::minimal) [[unlikely]]
      return;
    using Access = json_writer_detail::WriterAccess;
    JsonWriter& writer = out.writer();
    RAPIDJSON_ASSERT((writer.*Access::kLevels).GetSize() != 0);  // inside an object
    level_ = (writer.*Access::kLevels).template Top<Access::Level>();
    RAPIDJSON_ASSERT(!level_->inArray && level_->valueCount % 2 == 0);  // not after a key
    buffer_ = writer.*Access::kStream;
    comma_ = level_->valueCount > 0;
    at_ = buffer_->Push(kRoom);
    left_ = kRoom;
  }
  JsonFields(const JsonFields&) = delete;
  JsonFields& operator=(const JsonFields&) = delete;
  ~JsonFields() { end(); }

  template <JsonKey K>
  [[gnu::always_inline]] JsonFields& string(std::string_view value) {
    if (buffer_ == nullptr) [[unlikely]] {
      out_->key(std::string_view(K.text + 2, K.kSize - 3)).string(value);
      return *this;
    }
    char* const out = key<K>(3 + value.size() * 6);
    *out = '"';
    char* const end = putJsonStringText(value.data(), value.size(), out + 1);
    *end = '"';
    advance(end + 1);
    return *this;
  }
  template <JsonKey K>
  [[gnu::always_inline]] JsonFields& integer(std::int64_t value) {
    if (buffer_ == nullptr) [[unlikely]] {
      out_->key(std::string_view(K.text + 2, K.kSize - 3)).integer(value);
      return *this;
    }
    advance(rapidjson::internal::i64toa(value, key<K>(20)));
    return *this;
  }
  template <JsonKey K>
  [[gnu::always_inline]] JsonFields& boolean(bool value) {
    if (buffer_ == nullptr) [[unlikely]] {
      out_->key(std::string_view(K.text + 2, K.kSize - 3)).boolean(value);
      return *this;
    }
    char* const out = key<K>(5);
    if (value)
      std::memcpy(out, "true", 4);
    else
      std::memcpy(out, "false", 5);
    advance(out + 5 - static_cast<int>(value));
    return *this;
  }
  // A field only when there is a value.
  template <JsonKey K>
  [[gnu::always_inline]] JsonFields& optionalString(const std::optional<std::string>& value) {
    if (value)
      string<K>(*value);
    return *this;
  }
  // The value or null.
  template <JsonKey K>
  [[gnu::always_inline]] JsonFields& stringOrNull(const std::optional<std::string>& value) {
    if (value)
      return string<K>(*value);
    if (buffer_ == nullptr) [[unlikely]] {
      out_->key(std::string_view(K.text + 2, K.kSize - 3)).null();
      return *this;
    }
    char* const out = key<K>(4);
    std::memcpy(out, "null", 4);
    advance(out + 4);
    return *this;
  }

  // Hands the position back to the buffer and the fields to the writer; the output may be
  // used again after it. Ending twice does nothing.
  void end() {
    if (buffer_ == nullptr)
      return;
    buffer_->Pop(left_);
    level_->valueCount += 2 * fields_;
    buffer_ = nullptr;
  }

 private:
  // Room kept ahead of the position: a whole small record, so most runs ask once.
  static constexpr std::size_t kRoom = 512;

  // Writes the key with the comma before it when one is due and gives where its value goes,
  // with room for `valueRoom` bytes there.
  template <JsonKey K>
  [[gnu::always_inline]] char* key(std::size_t valueRoom) {
    const std::size_t room = 1 + K.kSize + valueRoom;
    if (left_ < room) [[unlikely]] {
      // A call that takes and gives values, so the cursor never leaves registers.
      const Room more = makeRoom(buffer_, left_, room);
      at_ = more.at;
      left_ = more.left;
    }
    *at_ = ',';
    char* const out = at_ + static_cast<int>(comma_);
    std::memcpy(out, K.text + 1, K.kSize);
    comma_ = true;
    ++fields_;
    return out + K.kSize;
  }
  void advance(char* to) {
    left_ -= static_cast<std::size_t>(to - at_);
    at_ = to;
  }
  struct Room {
    char* at;
    std::size_t left;
  };
  // Gives back the `left` bytes not used and takes room for at least `room` more, starting
  // where the run is: what it wrote stays (the buffer may move, and the run's position too).
  static Room makeRoom(JsonTextBuffer* buffer, std::size_t left, std::size_t room);

  JsonOutput* out_;
  JsonTextBuffer* buffer_ = nullptr;
  json_writer_detail::WriterAccess::Level* level_ = nullptr;
  char* at_ = nullptr;
  std::size_t left_ = 0;
  std::size_t fields_ = 0;
  bool comma_ = false;
};

// A JsonOutput with a buffer of its own, for callers that want the text as a string.
//
//   JsonText json;
//   json.out().startObject().key("a").integer(1).endObject();
//   if (json.out().ok()) use(json.text());
class JsonText {
 public:
  explicit JsonText(JsonEscaping escaping = JsonEscaping::minimal)
      : writer_(buffer_), out_(writer_, escaping) {}
  JsonText(const JsonText&) = delete;
  JsonText& operator=(const JsonText&) = delete;

  JsonOutput& out() { return out_; }
  std::string text() const { return jsonTextOf(buffer_); }

 private:
  JsonTextBuffer buffer_;
  JsonWriter writer_;
  JsonOutput out_;
};

}  // namespace tessary
