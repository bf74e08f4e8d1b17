#include "settings/toml_shape.h"

namespace tessary {
namespace {

bool isKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

std::optional<TomlShapeFault> findTomlShapeFault(std::string_view text, TomlShapeBounds bounds) {
  int line = 1;
  std::size_t depth = 0;
  // The parts of the dotted run under way: key characters, quoted keys and blanks joined by
  // dots. Anything else ('=', a bracket, a comma, a line's end) ends the run.
  std::size_t parts = 1;
  auto endRun = [&parts] { parts = 1; };
  // Skips a string that starts at `at` (its opening quote); false when it does not end.
  auto skipString = [&](std::size_t& at) {
    const char quote = text[at];
    const bool multiline = text.substr(at, 3) == std::string(3, quote);
    const bool escapes = quote == '"';
    at += multiline ? 3 : 1;
    while (at < text.size()) {
      const char c = text[at];
      if (escapes && c == '\\') {
        if (at + 1 < text.size() && text[at + 1] == '\n')
          ++line;
        at += 2;
        continue;
      }
      if (c == '\n') {
        if (!multiline)
          return false;
        ++line;
      }
      if (c == quote && (!multiline || text.substr(at, 3) == std::string(3, quote))) {
        at += multiline ? 3 : 1;
        // A multi-line string may end in up to two more quotes of its own.
        while (multiline && at < text.size() && text[at] == quote)
          ++at;
        return true;
      }
      ++at;
    }
    return false;
  };

  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"' || c == '\'') {
      const int opened = line;
      if (!skipString(at))
        return TomlShapeFault{opened,
                              "a text value without its closing quote (" + std::string(1, c) + ")"};
      continue;
    }
    if (c == '#') {
      while (at < text.size() && text[at] != '\n')
        ++at;
      continue;
    }
    if (c == '.') {
      if (++parts > bounds.keyParts) {
        return TomlShapeFault{line, "a key or table name of more than " +
                                        std::to_string(bounds.keyParts) +
                                        " dotted parts (no setting has more than one)"};
      }
    } else if (c == '[' || c == '{') {
      endRun();
      if (++depth > bounds.nesting) {
        return TomlShapeFault{
            line, "arrays or tables nested more than " + std::to_string(bounds.nesting) + " deep"};
      }
    } else if (c == ']' || c == '}') {
      endRun();
      if (depth > 0)
        --depth;
    } else if (c == '\n') {
      endRun();
      ++line;
    } else if (!isKeyCharacter(c) && c != ' ' && c != '\t' && c != '\r') {
      endRun();
    }
    ++at;
  }
  return std::nullopt;
}

}  // namespace tessary
