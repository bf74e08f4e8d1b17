/*
 * Words command-line mistakes for the user and gives the exit status to end with.
 * reportUnknownCommand looks at the raw arguments and returns nullopt when it has no complaint,
 * while reportParseError handles an error the parser has already thrown. Both end an error report
 * with the usage line and return kUsageErrorStatus. Hints come from closestWord, and leftover
 * values are counted instead of being echoed.
 */
#include "widgetkit/command_line_errors.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tessary::widgetkit {
namespace {

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbouring characters each count one.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b. Row 0 and
  // column 0 compare with the empty string, so they hold plain lengths.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap spans two characters on both sides, so it builds on d[i - 2][j - 2] and needs i and
      // j above 1. It makes "lgoin" one step from "login", where substitutions alone would count
      // two.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string programName(const CLI::App& app) {
  return app.get_name().empty() ? std::string("program") : app.get_name();
}

std::vector<std::string> commandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The empty filter asks for the commands that are defined; the call without an argument, used in
  // optionNames, gives those that were parsed.
  for (const CLI::App* command : app.get_subcommands({}))
    names.push_back(command->get_name());
  return names;
}

// The long option names of the command that was being parsed (and its parents').
std::vector<std::string> optionNames(CLI::App& app) {
  std::vector<std::string> names;
  for (CLI::App* level = &app; level != nullptr;) {
    for (const CLI::Option* option : level->get_options())
      for (const std::string& name : option->get_lnames())
        names.push_back("--" + name);
    // Goes down through the first parsed command at each level, and ends at the level where none
    // was parsed.
    auto parsed = level->get_subcommands();
    level = parsed.empty() ? nullptr : parsed.front();
  }
  return names;
}

std::string withSuggestion(std::string line, std::string_view word,
                           const std::vector<std::string>& candidates) {
  if (auto close = closestWord(word, candidates))
    line += " (did you mean '" + *close + "'?)";
  return line;
}

}  // namespace

std::optional<std::string> closestWord(std::string_view word,
                                       const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t bestDistance = 0;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = editDistance(word, candidate);
    // An exact match needs no hint, and a hint must change less than half of the longer word.
    // "lgin" against "login" is 1 step and 2 < 5, so it counts; "ab" against "ac" is also 1 step,
    // but 2 >= 2 rules it out. A distance of 2 therefore needs a word of at least five characters.
    if (distance == 0 || distance > 2 || distance * 2 >= std::max(word.size(), candidate.size()))
      continue;
    // The strict comparison means that the earlier candidate wins a tie.
    if (!best || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::string usageLine(const CLI::App& app) {
  const std::vector<std::string> commands = commandNames(app);
  if (commands.empty())
    return "Usage: " + programName(app) + " [OPTIONS]";
  std::string line = "Usage: " + programName(app) + " [--help] [--version] COMMAND [OPTIONS] (";
  for (std::size_t i = 0; i < commands.size(); ++i)
    line += (i ? ", " : "") + commands[i];
  return line + ")";
}

std::optional<int> reportUnknownCommand(const CLI::App& app, int argc, const char* const* argv,
                                        std::ostream& err) {
  // The count is tested first because argv[1] is read next. A flag or an empty word in the
  // command's place is left to the parser.
  if (argc < 2 || argv[1][0] == '-' || argv[1][0] == '\0')
    return std::nullopt;
  const std::string word = argv[1];
  const std::vector<std::string> commands = commandNames(app);
  // A program without commands has nothing to compare the word with, so it gets nullopt too.
  if (commands.empty() || std::ranges::find(commands, word) != commands.end())
    return std::nullopt;
  // A word in the command's place may be a secret that lost its flag: it is named only when it
  // reads like a mistyped command (close to one, or a short word of lowercase letters).
  const bool looksLikeACommand = closestWord(word, commands).has_value() ||
                                 (word.size() <= 12 && std::ranges::all_of(word, [](char c) {
                                    return c == '-' || (c >= 'a' && c <= 'z');
                                  }));
  if (looksLikeACommand) {
    err << withSuggestion(programName(app) + ": unknown command '" + word + "'", word, commands);
  } else {
    err << programName(app) << ": unknown command (not shown)";
  }
  err << '\n' << usageLine(app) << '\n';
  return kUsageErrorStatus;
}

int reportParseError(CLI::App& app, const CLI::ParseError& error, std::ostream& out,
                     std::ostream& err) {
  // --help and --version: what was asked for, on standard output.
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
    app.exit(error, out, err);
    return 0;
  }

  const std::string program = programName(app);
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // Long flags are named (without any "=value"); everything else is only counted.
    const std::vector<std::string> options = optionNames(app);
    std::vector<std::string> lines;
    std::size_t values = 0;
    // Passing true also collects what the parsed subcommands left over, not just the top level.
    for (const std::string& argument : app.remaining(true)) {
      // A bare "--" and short flags such as "-x" fall to the count. "--prot=80" is cut to "--prot"
      // before it is compared; the candidates carry their dashes too, so these count towards the
      // word length in closestWord.
      if (argument.starts_with("--") && argument.size() > 2) {
        const std::string name = argument.substr(0, argument.find('='));
        lines.push_back(withSuggestion(program + ": unknown option '" + name + "'", name, options));
      } else {
        ++values;
      }
    }
    if (values > 0) {
      lines.push_back(program + ": " + std::to_string(values) +
                      (values == 1 ? " unexpected value" : " unexpected values") + " (not shown)");
    }
    for (const std::string& line : lines)
      err << line << '\n';
  } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
             !commandNames(app).empty() && app.get_subcommands().empty()) {
    err << program << ": a command is required\n";
  } else {
    err << program << ": " << error.what() << '\n';
  }
  err << usageLine(app) << '\n';
  return kUsageErrorStatus;
}

}  // namespace tessary::widgetkit
