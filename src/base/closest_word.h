// The nearest of a few known words to one that was mistyped, for "did you mean ...?" lines:
// command names, option names, setting names.
//
//   if (auto close = closestWord("logni", {"login", "logout"})) say("did you mean " + *close);
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// The candidate closest to `word` by edits (a swap of two neighbours counts as one), when it
// is close enough to be a likely slip: at most two edits, and fewer than half the word.
std::optional<std::string> closestWord(std::string_view word,
                                       const std::vector<std::string>& candidates);

}  // namespace tessary
