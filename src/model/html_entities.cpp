#include "model/html_entities.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

namespace tessary {

namespace {

struct NamedEntity {
  std::string_view entity;
  std::string_view character;
};
using NamedEntityTable = std::array<NamedEntity, 7>;

// Built once, on first use; thread-safe by the rules of function-local statics. Seven
// entries are searched faster one by one than through a hash of the entity.
const NamedEntityTable& namedEntities() {
  static const NamedEntityTable table{{
      {"&quot;", "\""},
      {"&amp;", "&"},
      {"&apos;", "'"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&nbsp;", "\xC2\xA0"},
      {"&diams;", "\xE2\x99\xA6"},
  }};
  return table;
}

std::optional<std::uint32_t> parseNumber(std::string_view digits, int base) {
  if (digits.empty())
    return std::nullopt;
  // from_chars accepts neither signs nor prefixes for an unsigned value, which is the rule.
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

bool isScalarValue(std::uint32_t value) {
  return value < 0xD800 || (value >= 0xE000 && value <= 0x10FFFF);
}

void appendUTF8(std::string& out, std::uint32_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

// Appends the decoded character of `entity` ("&...;") and says whether it decoded.
bool appendDecoded(std::string& out, std::string_view entity) {
  std::optional<std::uint32_t> number;
  if (entity.starts_with("&#x") || entity.starts_with("&#X")) {
    number = parseNumber(entity.substr(3, entity.size() - 4), 16);
  } else if (entity.starts_with("&#")) {
    number = parseNumber(entity.substr(2, entity.size() - 3), 10);
  } else {
    for (const auto& named : namedEntities()) {
      if (named.entity == entity) {
        out.append(named.character);
        return true;
      }
    }
    return false;
  }
  if (!number || !isScalarValue(*number))
    return false;
  appendUTF8(out, *number);
  return true;
}

}  // namespace

std::string decodeHTMLEntities(std::string_view text) {
  std::size_t ampersand = text.find('&');
  // Most texts hold no reference at all: one copy, nothing else.
  if (ampersand == std::string_view::npos)
    return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t position = 0;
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
