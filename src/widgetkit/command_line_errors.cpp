#include "widgetkit/command_line_errors.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "base/closest_word.h"

namespace tessary::widgetkit {
namespace {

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

// The program, then each command that was being parsed, the innermost last.
std::vector<CLI::App*> commandChain(CLI::App& app) {
  std::vector<CLI::App*> chain{&app};
  for (auto parsed = app.get_subcommands(); !parsed.empty();
       parsed = chain.back()->get_subcommands()) {
    chain.push_back(parsed.front());
  }
  return chain;
}

// "tessaryctl cache show": who says the line.
std::string speaker(const std::vector<CLI::App*>& chain) {
  std::string text = programName(*chain.front());
  for (std::size_t i = 1; i < chain.size(); ++i)
    text += " " + chain[i]->get_name();
  return text;
}

// The long option names of the command that was being parsed (and its parents').
std::vector<std::string> optionNames(const std::vector<CLI::App*>& chain) {
  std::vector<std::string> names;
  for (const CLI::App* level : chain) {
    // Hidden options too: they exist to refuse with a line saying what to use instead.
    for (const CLI::Option* option : level->get_options()) {
      for (const std::string& name : option->get_lnames())
        names.push_back("--" + name);
    }
  }
  return names;
}

// A positional's name in a usage line: its value name ("tweets|lists|user") or its own in
// capitals ("FILE").
std::string positionalText(const CLI::Option& option) {
  std::string type = option.get_type_name();
  if (!type.empty() && type != "TEXT")
    return type;
  std::string name = option.get_name(true);
  for (char& c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string optionText(const CLI::Option& option);

// How a command of a program with commands reads: "Usage: tessaryctl decode [OPTIONS]
// tweets|lists|user FILE", "Usage: tessaryctl cache COMMAND [OPTIONS] (dump, show)".
std::string commandUsage(const std::vector<CLI::App*>& chain) {
  if (chain.size() == 1)
    return usageLine(*chain.front());
  const CLI::App& command = *chain.back();
  std::string line = "Usage: " + speaker(chain);
  const std::vector<std::string> commands = commandNames(command);
  if (!commands.empty())
    line += " COMMAND";
  line += " [OPTIONS]";
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_positional() && option->get_required() && !option->get_group().empty())
      line += " " + optionText(*option);
  }
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional() && !option->get_group().empty())
      line += " " + positionalText(*option);
  }
  if (!commands.empty()) {
    line += " (";
    for (std::size_t i = 0; i < commands.size(); ++i)
      line += (i ? ", " : "") + commands[i];
    line += ")";
  }
  return line;
}

const CLI::Option* findOption(const std::vector<CLI::App*>& chain, const std::string& name) {
  for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
    for (const CLI::Option* option : (*level)->get_options()) {
      if (option->get_name() == name || option->get_name(true) == name)
        return option;
    }
  }
  return nullptr;
}

// A positional's own name in capitals ("KIND").
std::string positionalName(const CLI::Option& option) {
  std::string name = option.get_name(true);
  for (char& c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// An option as a usage error names it: "--tweets FILE", "KIND (tweets, lists or user)".
std::string optionText(const CLI::Option& option) {
  if (option.get_positional() && option.get_lnames().empty()) {
    const std::string name = positionalName(option);
    const std::string shown = positionalText(option);
    return shown == name ? name : name + " (" + shown + ")";
  }
  const std::string type = option.get_type_name();
  return option.get_name() + (type.empty() ? "" : " " + type);
}

std::string withSuggestion(std::string line, std::string_view word,
                           const std::vector<std::string>& candidates) {
  if (auto close = closestWord(word, candidates))
    line += " (did you mean '" + *close + "'?)";
  return line;
}

// A word in a command's place may be a secret that lost its flag: it is named only when it
// reads like a mistyped command (close to one, or a short word of lowercase letters).
bool looksLikeACommand(const std::string& word, const std::vector<std::string>& commands) {
  return closestWord(word, commands).has_value() ||
         (word.size() <= 12 &&
          std::ranges::all_of(word, [](char c) { return c == '-' || (c >= 'a' && c <= 'z'); }));
}

// The lines for arguments the parser had no place for.
std::vector<std::string> extrasLines(const std::string& who, const std::vector<CLI::App*>& chain,
                                     const std::vector<std::string>& remaining) {
  // Long flags are named (without any "=value"); a word is named only when it is an option's
  // name without its dashes or close to one ("serve" for --serve); everything else is counted.
  const std::vector<std::string> options = optionNames(chain);
  std::vector<std::string> bare;
  for (const std::string& option : options)
    bare.push_back(option.substr(2));
  std::vector<std::string> lines;
  std::size_t values = 0;
  for (const std::string& argument : remaining) {
    if (argument.starts_with("--") && argument.size() > 2) {
      const std::string name = argument.substr(0, argument.find('='));
      lines.push_back(withSuggestion(who + ": unknown option '" + name + "'", name, options));
      continue;
    }
    std::optional<std::string> meant;
    if (std::ranges::find(bare, argument) != bare.end())
      meant = argument;
    else if (looksLikeACommand(argument, bare))
      meant = closestWord(argument, bare);
    if (meant) {
      lines.push_back(who + ": unexpected word '" + argument + "' (did you mean '--" + *meant +
                      "'?)");
    } else {
      ++values;
    }
  }
  if (values > 0) {
    lines.push_back(who + ": " + std::to_string(values) +
                    (values == 1 ? " unexpected value" : " unexpected values") + " (not shown)");
  }
  return lines;
}

// The option a CLI11 message starts with ("--port: ..."), when there is one.
std::string leadingName(const std::string& message) {
  const auto colon = message.find(": ");
  return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

}  // namespace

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
  // Each command with commands of its own takes one of them as its next word.
  const CLI::App* level = &app;
  std::string who = programName(app);
  for (int i = 1; i < argc; ++i) {
    const std::vector<std::string> commands = commandNames(*level);
    if (commands.empty() || argv[i][0] == '-' || argv[i][0] == '\0')
      return std::nullopt;
    const std::string word = argv[i];
    if (std::ranges::find(commands, word) != commands.end()) {
      level = level->get_subcommand(word);
      who += " " + word;
      continue;
    }
    if (looksLikeACommand(word, commands)) {
      err << withSuggestion(who + ": unknown command '" + word + "'", word, commands);
    } else {
      err << who << ": unknown command (not shown)";
    }
    std::vector<CLI::App*> chain{const_cast<CLI::App*>(&app)};
    for (const CLI::App* parent = level; parent != &app; parent = parent->get_parent())
      chain.insert(chain.begin() + 1, const_cast<CLI::App*>(parent));
    err << '\n' << commandUsage(chain) << '\n';
    return kUsageErrorStatus;
  }
  return std::nullopt;
}

int reportParseError(CLI::App& app, const CLI::ParseError& error, std::ostream& out,
                     std::ostream& err) {
  // --help and --version: what was asked for, on standard output.
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
    app.exit(error, out, err);
    return 0;
  }

  const std::vector<CLI::App*> chain = commandChain(app);
  const std::string who = speaker(chain);
  const std::string message = error.what();
  std::vector<std::string> lines;
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    lines = extrasLines(who, chain, app.remaining(true));
  } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    const std::string name = message.substr(0, message.rfind(" is required"));
    const std::vector<std::string> commands = commandNames(*chain.back());
    if (message.starts_with("A subcommand") && !commands.empty()) {
      // The usage line that follows names them.
      lines.push_back(who + ": a command is required");
    } else if (const CLI::Option* option = findOption(chain, name)) {
      lines.push_back(who + ": " + optionText(*option) + " is required");
    } else {
      lines.push_back(who + ": " + message);
    }
  } else if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
    // Our checks say what the option takes ("takes light or dark, not 'blue'"): the line
    // reads "--color-scheme takes light or dark, not 'blue'".
    std::string name = leadingName(message);
    std::string said = name.empty() ? message : message.substr(name.size() + 2);
    if (const CLI::Option* option = findOption(chain, name);
        option != nullptr && option->get_positional() && option->get_lnames().empty()) {
      name = positionalName(*option);
    }
    if (said.starts_with("takes "))
      lines.push_back(who + ": " + name + " " + said);
    else
      lines.push_back(who + ": " + (name.empty() ? "" : name + ": ") + said);
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const std::string name =
        leadingName(message).empty() ? message.substr(0, message.find(' ')) : leadingName(message);
    const CLI::Option* option = findOption(chain, name);
    if (option != nullptr && option->get_type_size() == 0) {
      lines.push_back(who + ": " + name + " takes no value");
    } else if (option != nullptr) {
      const std::string type = option->get_type_name();
      lines.push_back(who + ": " + name + " needs a value" +
                      (type.empty() ? "" : " (" + type + ")"));
    } else if (name.empty() || name.starts_with(":")) {
      lines.push_back(who + ": an option needs a value");
    } else {
      lines.push_back(who + ": " + message);
    }
  } else if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    const auto excludes = message.find(" excludes ");
    lines.push_back(who + ": " + message.substr(0, excludes) + " and " +
                    message.substr(excludes + 10) + " do not go together");
  } else if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    // A value the option's type does not read; CLI11's message repeats it, which may be a
    // secret given to the wrong option.
    lines.push_back(who + ": a value does not read as the option's kind (see " + speaker(chain) +
                    " --help)");
  } else {
    lines.push_back(who + ": " + message);
  }
  for (const std::string& line : lines)
    err << line << '\n';
  err << commandUsage(chain) << '\n';
  return kUsageErrorStatus;
}

}  // namespace tessary::widgetkit
