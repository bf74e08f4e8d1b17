#include "base/json_writer.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSARY_WRITER_X86 1
#endif

#include "base/json_path.h"

namespace tessary {

namespace {

// Bytes that need an escape, as flags in the top bit of each byte of a little-endian word.
// Each test is exact for the lowest flagged byte (a borrow only ever flags bytes above a byte
// that is flagged rightly), so the lowest flag of the three is the first byte to escape.
constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101u;
constexpr std::uint64_t kTops = 0x8080'8080'8080'8080u;

template <class Word>
Word specialBytes(Word word) {
  const auto ones = static_cast<Word>(kOnes);
  const auto tops = static_cast<Word>(kTops);
  const auto zeroByte = [&](Word w) { return (w - ones) & ~w & tops; };
  const Word control = (word - ones * 0x20) & ~word & tops;
  return control | zeroByte(word ^ (ones * '"')) | zeroByte(word ^ (ones * '\\'));
}

template <class Word>
Word loadWord(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

template <class Word>
void storeWord(char* at, Word word) {
  std::memcpy(at, &word, sizeof word);
}

// The scans below find the run at the start of [text, text + size) that needs no escape and
// give its length. With kCopy they copy it to `out` in the same pass, block by block: bytes
// after the run may be written too, never beyond out + size, and the writer overwrites them.
// A last block overlaps the one before it rather than falling back to a byte loop, and a
// string shorter than a vector step (most keys and many values) is two overlapping words.
template <bool kCopy, class Word>
[[gnu::always_inline]] inline std::size_t plainRunOfWords(const char* text, std::size_t size,
                                                          char* out) {
  const Word first = loadWord<Word>(text);
  if constexpr (kCopy)
    storeWord(out, first);
  if (const Word found = specialBytes(first); found != 0)
    return static_cast<std::size_t>(std::countr_zero(found)) / 8;
  const std::size_t last = size - sizeof(Word);
  const Word second = loadWord<Word>(text + last);
  if constexpr (kCopy)
    storeWord(out + last, second);
  if (const Word found = specialBytes(second); found != 0)
    return last + static_cast<std::size_t>(std::countr_zero(found)) / 8;
  return size;
}

template <bool kCopy>
[[gnu::always_inline]] inline std::size_t plainRunShort(const char* text, std::size_t size,
                                                        char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    if (size >= 8)
      return plainRunOfWords<kCopy, std::uint64_t>(text, size, out);
    if (size >= 4)
      return plainRunOfWords<kCopy, std::uint32_t>(text, size, out);
  }
  std::size_t run = 0;
  for (; run != size; ++run) {
    const char c = text[run];
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\')
      break;
    if constexpr (kCopy)
      out[run] = c;
  }
  return run;
}

#if defined(__SSE2__)
[[gnu::always_inline]] inline std::uint32_t specialBytes(__m128i block) {
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  // An unsigned byte is a control character when max(byte, 0x1F) is 0x1F.
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(block, lastControl), lastControl);
  const __m128i special =
      _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                         _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(special));
}

template <bool kCopy>
[[gnu::always_inline]] inline std::uint32_t specialBytes16(const char* at, char* out) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  if constexpr (kCopy)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
  return specialBytes(block);
}

// Sixteen bytes a step.
template <bool kCopy>
[[gnu::always_inline]] inline std::size_t plainRunSSE2(const char* text, std::size_t size,
                                                       char* out) {
  if (size < 16)
    return plainRunShort<kCopy>(text, size, out);
  std::size_t at = 0;
  for (; size - at >= 16; at += 16) {
    if (const std::uint32_t found = specialBytes16<kCopy>(text + at, out + at); found != 0)
      return at + static_cast<std::size_t>(std::countr_zero(found));
  }
  if (at == size)
    return size;
  // The bytes of the last block before `at` were found plain already.
  const std::uint32_t found =
      specialBytes16<kCopy>(text + size - 16, out + size - 16) >> (16 - (size - at));
  return found != 0 ? at + static_cast<std::size_t>(std::countr_zero(found)) : size;
}
#endif

#if defined(TESSARY_WRITER_X86)
// The same test on 32 bytes a step.
template <bool kCopy>
__attribute__((target("avx2"))) inline std::uint32_t specialBytes32(const char* at, char* out) {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  if constexpr (kCopy)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), block);
  const __m256i lastControl = _mm256_set1_epi8(0x1F);
  const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(block, lastControl), lastControl);
  const __m256i special =
      _mm256_or_si256(control, _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('"')),
                                               _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\\'))));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(special));
}

template <bool kCopy>
__attribute__((target("avx2"))) inline std::size_t plainRunAVX2(const char* text, std::size_t size,
                                                                char* out) {
  if (size < 32)
    return plainRunSSE2<kCopy>(text, size, out);
  std::size_t at = 0;
  for (; size - at >= 32; at += 32) {
    if (const std::uint32_t found = specialBytes32<kCopy>(text + at, out + at); found != 0)
      return at + static_cast<std::size_t>(std::countr_zero(found));
  }
  if (at == size)
    return size;
  const std::uint32_t found =
      specialBytes32<kCopy>(text + size - 32, out + size - 32) >> (32 - (size - at));
  return found != 0 ? at + static_cast<std::size_t>(std::countr_zero(found)) : size;
}

const bool hasAVX2 = __builtin_cpu_supports("avx2");
#endif

// Writes the escape of `c` (a byte that needs one) at `out`, as RapidJSON writes it: the
// short forms where JSON has one, \u00XX with upper-case digits for the other controls.
char* putEscape(char* out, char c) {
  *out++ = '\\';
  switch (c) {
    case '"':
      *out++ = '"';
      return out;
    case '\\':
      *out++ = '\\';
      return out;
    case '\b':
      *out++ = 'b';
      return out;
    case '\f':
      *out++ = 'f';
      return out;
    case '\n':
      *out++ = 'n';
      return out;
    case '\r':
      *out++ = 'r';
      return out;
    case '\t':
      *out++ = 't';
      return out;
    default: {
      static constexpr char kHexDigits[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      out[0] = 'u';
      out[1] = '0';
      out[2] = '0';
      out[3] = kHexDigits[byte >> 4];
      out[4] = kHexDigits[byte & 0xF];
      return out + 5;
    }
  }
}

// The text of a string between its quotes at `out`, which has room for every byte escaped;
// gives the end of what it wrote. `plainRun` is one of the scans above, inlined.
template <std::size_t (*plainRun)(const char*, std::size_t, char*)>
[[gnu::always_inline]] inline char* putEscapedText(const char* text, std::size_t size, char* out) {
  for (std::size_t at = 0;;) {
    const std::size_t run = plainRun(text + at, size - at, out);
    out += run;
    at += run;
    if (at == size)
      return out;
    out = putEscape(out, text[at++]);
  }
}

#if defined(TESSARY_WRITER_X86)
__attribute__((target("avx2"))) char* putEscapedTextAVX2(const char* text, std::size_t size,
                                                         char* out) {
  return putEscapedText<plainRunAVX2<true>>(text, size, out);
}
#endif

char* putEscapedTextPortable(const char* text, std::size_t size, char* out) {
#if defined(__SSE2__)
  return putEscapedText<plainRunSSE2<true>>(text, size, out);
#else
  return putEscapedText<plainRunShort<true>>(text, size, out);
#endif
}

}  // namespace

std::size_t unescapedRunLength(const char* text, std::size_t size) {
  // Without kCopy nothing is written; the scans only offset the pointer alongside the text's.
  char* const nowhere = const_cast<char*>(text);
#if defined(TESSARY_WRITER_X86)
  if (hasAVX2)
    return plainRunAVX2<false>(text, size, nowhere);
#endif
#if defined(__SSE2__)
  return plainRunSSE2<false>(text, size, nowhere);
#else
  return plainRunShort<false>(text, size, nowhere);
#endif
}

char* putJsonStringText(const char* text, std::size_t size, char* out) {
#if defined(TESSARY_WRITER_X86)
  if (hasAVX2)
    return putEscapedTextAVX2(text, size, out);
#endif
  return putEscapedTextPortable(text, size, out);
}

JsonFields::Room JsonFields::makeRoom(JsonTextBuffer* buffer, std::size_t left, std::size_t room) {
  buffer->Pop(left);
  const std::size_t size = std::max(room, kRoom);
  return {buffer->Push(size), size};
}

EncodeError& EncodeError::within(std::string_view key) {
  prependJsonKey(path, key);
  return *this;
}

std::string EncodeError::message() const {
  return (path.empty() ? std::string("(top level)") : path) + ": " + detail;
}

void JsonOutput::fail(std::string_view what) {
  ok_ = false;
  error_ = EncodeError{std::string(currentKey_), "the JSON writer refused " + std::string(what)};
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
  // A whole number of up to five digits (picture sizes, aspect ratios) is its digits: an
  // exponent form is never shorter ("1e+04" ties "10000", and a tie is written plain).
  if (std::fabs(value) < Number(100000) && value == std::trunc(value))
    return check(writer_->Int64(static_cast<std::int64_t>(value)), "a number");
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
