#include "model/html_entities.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <optional>

namespace tessary {

namespace {

// The seven named references, found with one switch on the name's length and first letter
// and one comparison: the table is fixed, so it needs no building and no lock.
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

void appendUTF8(std::string& out, std::uint32_t value) {
  char bytes[4];
  std::size_t size;
  if (value < 0x80) {
    bytes[0] = static_cast<char>(value);
    size = 1;
  } else if (value < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (value >> 6));
    bytes[1] = static_cast<char>(0x80 | (value & 0x3F));
    size = 2;
  } else if (value < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (value >> 12));
    bytes[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (value & 0x3F));
    size = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (value >> 18));
    bytes[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (value & 0x3F));
    size = 4;
  }
  out.append(bytes, size);
}

// Appends the decoded character of `entity` ("&...;") and says whether it decoded.
bool appendDecoded(std::string& out, std::string_view entity) {
  if (entity.size() >= 3 && entity[1] == '#') {
    const bool hex = entity[2] == 'x' || entity[2] == 'X';
    const std::size_t start = hex ? 3 : 2;
    const auto number = parseNumber(entity.substr(start, entity.size() - 1 - start), hex);
    if (!number || !isScalarValue(*number))
      return false;
    appendUTF8(out, *number);
    return true;
  }
  const std::string_view character = namedCharacter(entity);
  if (character.empty())
    return false;
  out.append(character);
  return true;
}

// Copies text to `out` up to its first "&" (or all of it) and gives the length copied: the
// scan and the copy are one pass, sixteen bytes at a time. Bytes after the "&" may be
// written too; the caller keeps only the length given.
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
  std::string result;
  std::size_t position = 0;
  // Most texts hold no reference at all: one pass that scans and copies, nothing else.
  result.resize_and_overwrite(text.size(), [&](char* out, std::size_t size) {
    position = copyUntilAmpersand(text.data(), size, out);
    return position;
  });
  if (position == text.size())
    return result;
  std::size_t ampersand = position;
  while (ampersand != std::string_view::npos) {
    result.append(text.substr(position, ampersand - position));
    position = ampersand;
    const std::size_t semicolon = text.find(';', position);
    if (semicolon == std::string_view::npos)
      break;
    const std::string_view entity = text.substr(ampersand, semicolon - ampersand + 1);
    position = semicolon + 1;
    if (!appendDecoded(result, entity))
      result.append(entity);
    ampersand = text.find('&', position);
  }
  result.append(text.substr(position));
  return result;
}

}  // namespace tessary
