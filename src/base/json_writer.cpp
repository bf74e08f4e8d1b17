#include "base/json_writer.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSARY_WRITER_X86 1
#endif

#include "base/json_path.h"

namespace tessary {

namespace {

bool needsNoEscape(char c) {
  return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
}

// The rest of a run, a byte at a time.
std::size_t scalarRun(const char* text, std::size_t at, std::size_t size) {
  while (at != size && needsNoEscape(text[at]))
    ++at;
  return at;
}

#if defined(__SSE2__)
// Sixteen bytes a step while no byte in the block needs escaping: the scalar loop costs
// about seven instructions per byte.
std::size_t runSSE2(const char* text, std::size_t size) {
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  std::size_t at = 0;
  for (; size - at >= 16; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    // An unsigned byte is a control character when max(byte, 0x1F) is 0x1F.
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(block, lastControl), lastControl);
    const __m128i special = _mm_or_si128(
        control, _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
    if (const auto found = static_cast<unsigned>(_mm_movemask_epi8(special)); found != 0)
      return at + static_cast<std::size_t>(std::countr_zero(found));
  }
  return scalarRun(text, at, size);
}
#endif

#if defined(TESSARY_WRITER_X86)
// The same test on 32 bytes a step.
__attribute__((target("avx2"))) std::size_t runAVX2(const char* text, std::size_t size) {
  const __m256i lastControl = _mm256_set1_epi8(0x1F);
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  std::size_t at = 0;
  for (; size - at >= 32; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(block, lastControl), lastControl);
    const __m256i special = _mm256_or_si256(
        control,
        _mm256_or_si256(_mm256_cmpeq_epi8(block, quote), _mm256_cmpeq_epi8(block, backslash)));
    if (const auto found = static_cast<unsigned>(_mm256_movemask_epi8(special)); found != 0)
      return at + static_cast<std::size_t>(std::countr_zero(found));
  }
  return at + runSSE2(text + at, size - at);
}

const bool hasAVX2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

std::size_t unescapedRunLength(const char* text, std::size_t size) {
#if defined(TESSARY_WRITER_X86)
  if (hasAVX2)
    return runAVX2(text, size);
#endif
#if defined(__SSE2__)
  return runSSE2(text, size);
#else
  return scalarRun(text, 0, size);
#endif
}

EncodeError& EncodeError::within(std::string_view key) {
  prependJsonKey(path, key);
  return *this;
}

std::string EncodeError::message() const {
  return (path.empty() ? std::string("(top level)") : path) + ": " + detail;
}

JsonOutput& JsonOutput::check(bool written, std::string_view what) {
  if (!written && ok_) {
    ok_ = false;
    error_ = EncodeError{std::string(currentKey_), "the JSON writer refused " + std::string(what)};
  }
  return *this;
}

JsonOutput& JsonOutput::startObject() {
  return ok_ ? check(writer_->StartObject(), "an object") : *this;
}

JsonOutput& JsonOutput::endObject() {
  return ok_ ? check(writer_->EndObject(), "the end of an object") : *this;
}

JsonOutput& JsonOutput::startArray() {
  return ok_ ? check(writer_->StartArray(), "an array") : *this;
}

JsonOutput& JsonOutput::endArray() {
  return ok_ ? check(writer_->EndArray(), "the end of an array") : *this;
}

JsonOutput& JsonOutput::key(std::string_view name) {
  if (!ok_)
    return *this;
  currentKey_ = name;
  return check(writer_->Key(name.data(), static_cast<rapidjson::SizeType>(name.size())), "a key");
}

JsonOutput& JsonOutput::string(std::string_view value) {
  if (!ok_)
    return *this;
  if (escaping_ == JsonEscaping::ascii)
    return asciiString(value);
  return check(writer_->String(value.data(), static_cast<rapidjson::SizeType>(value.size())),
               "a string");
}

// RapidJSON's ASCII writer does the escaping; the service's form adds "\/" and lower-case
// hex digits. RapidJSON never escapes "/", so every "/" in its text stands for itself.
JsonOutput& JsonOutput::asciiString(std::string_view value) {
  rapidjson::StringBuffer escaped;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>> ascii(escaped);
  if (!ascii.String(value.data(), static_cast<rapidjson::SizeType>(value.size())))
    return check(false, "a string that is not UTF-8");
  const std::string_view text(escaped.GetString(), escaped.GetSize());
  std::string written;
  written.reserve(text.size() + text.size() / 8);
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '/') {
      written += "\\/";
      continue;
    }
    written += c;
    if (c != '\\' || at + 1 == text.size())
      continue;
    const char kind = text[++at];
    written += kind;
    for (int digit = 0; kind == 'u' && digit < 4 && at + 1 < text.size(); ++digit)
      written += static_cast<char>(std::tolower(static_cast<unsigned char>(text[++at])));
  }
  return check(writer_->RawValue(written.data(), written.size(), rapidjson::kStringType),
               "a string");
}

JsonOutput& JsonOutput::boolean(bool value) {
  return ok_ ? check(writer_->Bool(value), "a boolean") : *this;
}

JsonOutput& JsonOutput::integer(std::int64_t value) {
  return ok_ ? check(writer_->Int64(value), "an integer") : *this;
}

bool JsonOutput::acceptsNumber(double value) {
  if (std::isfinite(value))
    return true;
  ok_ = false;
  error_ = EncodeError{std::string(currentKey_), "a number that is not finite cannot be written"};
  return false;
}

template <class Number>
JsonOutput& JsonOutput::shortestNumber(Number value) {
  if (!ok_ || !acceptsNumber(static_cast<double>(value)))
    return *this;
  // Our reader takes "-0" for the integer 0, so a negative zero written as "-0" would make a
  // file that writes differently once read back; zero has one form here.
  if (value == 0)
    value = 0;
  // The shortest round-trip form is valid JSON for every finite value ("1e+39" included).
  // Beyond the 64-bit integers its plain form ("18446744073709552000") is one simdjson, our
  // reader, refuses as too big an integer, so those numbers always carry an exponent.
  constexpr Number kIntegerLimit = static_cast<Number>(0x1p63);
  char text[64];
  auto [end, error] =
      std::fabs(value) >= kIntegerLimit
          ? std::to_chars(text, text + sizeof text, value, std::chars_format::scientific)
          : std::to_chars(text, text + sizeof text, value);
  if (error != std::errc())
    return check(false, "a number");
  return check(
      writer_->RawValue(text, static_cast<std::size_t>(end - text), rapidjson::kNumberType),
      "a number");
}

JsonOutput& JsonOutput::number(double value) {
  return shortestNumber(value);
}

JsonOutput& JsonOutput::number(float value) {
  return shortestNumber(value);
}

JsonOutput& JsonOutput::real(double value) {
  if (!ok_ || !acceptsNumber(static_cast<double>(value)))
    return *this;
  return check(writer_->Double(value), "a number");
}

JsonOutput& JsonOutput::raw(std::string_view json) {
  if (!ok_)
    return *this;
  return check(writer_->RawValue(json.data(), json.size(), rapidjson::kObjectType), "a value");
}

JsonOutput& JsonOutput::null() {
  return ok_ ? check(writer_->Null(), "null") : *this;
}

JsonOutput& JsonOutput::nested(const Encoded& result) {
  if (!ok_ || result)
    return *this;
  ok_ = false;
  error_ = result.error();
  if (!currentKey_.empty())
    error_.within(currentKey_);
  return *this;
}

Encoded JsonOutput::result() const {
  if (ok_)
    return {};
  return std::unexpected(error_);
}

}  // namespace tessary
