#include "model/html_entities.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tessary {

namespace {

// The seven named references, found with one switch on the name's length and one
// comparison: the table is fixed, so it needs no building and no lock.
std::string_view namedCharacter(std::string_view entity) {
  // `entity` runs from "&" through ";".
  const std::string_view name = entity.substr(1, entity.size() - 2);
  switch (name.size()) {
    case 2:
      if (name == "lt")
        return "<";
      if (name == "gt")
        return ">";
      break;
    case 3:
      if (name == "amp")
        return "&";
      break;
    case 4:
      if (name == "quot")
        return "\"";
      if (name == "apos")
        return "'";
      if (name == "nbsp")
        return "\xC2\xA0";
      break;
    case 5:
      if (name == "diams")
        return "\xE2\x99\xA6";
      break;
    default:
      break;
  }
  return {};
}

// Digits of one base, at most 32 bits; nothing for no digit, another character or overflow.
std::optional<std::uint32_t> parseNumber(std::string_view digits, bool hex) {
  if (digits.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0xFFFFFFFFu)
      return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool isScalarValue(std::uint32_t value) {
  return value < 0xD800 || (value >= 0xE000 && value <= 0x10FFFF);
}

// Writes the UTF-8 form of a scalar value at `out` and gives its length (1 to 4).
std::size_t putUTF8(char* out, std::uint32_t value) {
  if (value < 0x80) {
    out[0] = static_cast<char>(value);
    return 1;
  }
  if (value < 0x800) {
    out[0] = static_cast<char>(0xC0 | (value >> 6));
    out[1] = static_cast<char>(0x80 | (value & 0x3F));
    return 2;
  }
  if (value < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (value >> 12));
    out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (value & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (value >> 18));
  out[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (value & 0x3F));
  return 4;
}

// Writes the decoded character of `entity` ("&...;") at `out` and gives its length, or 0
// when the entity does not decode. The character is never longer than the entity.
std::size_t putDecoded(char* out, std::string_view entity) {
  if (entity.size() >= 3 && entity[1] == '#') {
    const bool hex = entity[2] == 'x' || entity[2] == 'X';
    const std::size_t start = hex ? 3 : 2;
    const auto number = parseNumber(entity.substr(start, entity.size() - 1 - start), hex);
    if (!number || !isScalarValue(*number))
      return 0;
    return putUTF8(out, *number);
  }
  const std::string_view character = namedCharacter(entity);
  if (character.empty())
    return 0;
  std::memcpy(out, character.data(), character.size());
  return character.size();
}

// Copies text to `out` up to its first "&" (or all of it) and gives the length copied: the
// scan and the copy are one pass, sixteen bytes at a time, with no call for the short runs
// between the references of a dense text. Bytes after the "&" may be written too, never
// beyond out + size.
std::size_t copyUntilAmpersand(const char* text, std::size_t size, char* out) {
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i ampersand = _mm_set1_epi8('&');
  for (; size - at >= 16; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), block);
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, ampersand)));
    if (found != 0)
      return at + static_cast<std::size_t>(std::countr_zero(found));
  }
#endif
  for (; at < size; ++at) {
    if (text[at] == '&')
      return at;
    out[at] = text[at];
  }
  return size;
}

}  // namespace

std::string decodeHTMLEntities(std::string_view text) {
  const char* const begin = text.data();
  const std::size_t size = text.size();
  const void* const first = size == 0 ? nullptr : std::memchr(begin, '&', size);
  // Most texts hold no reference at all: one scan and one copy, nothing else.
  if (first == nullptr)
    return std::string(text);
  // Decoding never lengthens the text, so the result is written in place into room for the
  // whole text, with no check of capacity per piece.
  std::string result;
  result.resize_and_overwrite(size, [&](char* const out, std::size_t) {
    std::size_t position = static_cast<std::size_t>(static_cast<const char*>(first) - begin);
    std::memcpy(out, begin, position);
    char* written = out + position;
    // The next ";" is searched for only once the "&" has passed the last one found, so each
    // ";" is found once however many "&" come before it.
    std::size_t semicolon = 0;
    bool semicolonFound = false;
    while (position < size) {  // text[position] is "&"
      if (!semicolonFound || semicolon < position) {
        const void* found = std::memchr(begin + position, ';', size - position);
        if (found == nullptr) {  // the rest stays as it is
          std::memcpy(written, begin + position, size - position);
          written += size - position;
          break;
        }
        semicolon = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
        semicolonFound = true;
      }
      const std::string_view entity(begin + position, semicolon - position + 1);
      if (const std::size_t length = putDecoded(written, entity); length != 0) {
        written += length;
      } else {
        std::memcpy(written, entity.data(), entity.size());
        written += entity.size();
      }
      position = semicolon + 1;
      const std::size_t run = copyUntilAmpersand(begin + position, size - position, written);
      written += run;
      position += run;
    }
    return static_cast<std::size_t>(written - out);
  });
  return result;
}

}  // namespace tessary
