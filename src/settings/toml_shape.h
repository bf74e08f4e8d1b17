// A look at a settings file's text before the TOML parser sees it: the parser recurses once
// per part of a dotted key and once per level of nested arrays and tables, so a key of tens
// of thousands of parts would run the stack out. This scan is flat (no recursion) and finds
// the first key with too many parts or the first value nested too deep.
//
//   if (auto fault = findTomlShapeFault(text, {.keyParts = 16, .nesting = 16}))
//     report(fault->line, fault->reason);
//
// A pure function of the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

struct TomlShapeBounds {
  std::size_t keyParts = 16;  // parts of one dotted key or table name
  std::size_t nesting = 16;   // arrays and inline tables within one another
};

struct TomlShapeFault {
  int line = 0;  // 1-based
  std::string reason;
};

// Strings (basic, literal and their multi-line forms) and comments are skipped as TOML reads
// them; a string without its closing quote is a fault (the parser's own words for it name a
// control character). Other text that is not TOML is left to the parser, which reports it.
std::optional<TomlShapeFault> findTomlShapeFault(std::string_view text, TomlShapeBounds bounds);

}  // namespace tessary
