/*
 * Replaces the pieces of text CLI11's formatter asks for while leaving the page's layout to CLI11.
 * An option's row is its name, its value part and its description, each from its own override; the
 * usage line's arguments reuse the name override, so both places spell them alike.
 */
#include "widgetkit/command_line_help.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <string>

namespace tessary::widgetkit {
namespace {

// The cast matters for bytes above 127: a negative char passed to std::toupper is undefined
// behaviour.
std::string capitals(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class PlainHelp : public CLI::Formatter {
 public:
  PlainHelp() {
    // CLI11 looks labels up by their exact spelling, so each form of the word needs its own entry.
    label("SUBCOMMAND", "COMMAND");
    label("SUBCOMMANDS", "COMMAND");
    label("Subcommands", "Commands");
    label("Positionals", "Arguments");
  }

  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    if (positional)
      return capitals(option->get_name(true));
    return CLI::Formatter::make_option_name(option, positional);
  }

  std::string make_option_opts(const CLI::Option* option) const override {
    // A type size of 0 marks a flag, which takes no value to show.
    if (option->get_type_size() == 0)
      return {};
    std::string text;
    const std::string type = option->get_type_name();
    // A positional's name already stands for its value, unless the value is a choice.
    if (!type.empty() &&
        !(option->get_positional() && (type == "TEXT" || type == capitals(option->get_name(true)))))
      text += " " + type;
    // This maximum is CLI11's mark for an option that takes any number of values.
    if (option->get_expected_max() >= CLI::detail::expected_max_vector_size)
      text += " ...";
    return text;
  }

  std::string make_option_desc(const CLI::Option* option) const override {
    std::string text = option->get_description();
    if (!option->get_default_str().empty())
      text += " (default " + option->get_default_str() + ")";
    // A required argument gets no mark here, because the usage line already shows it without
    // brackets.
    if (option->get_required() && !option->get_positional())
      text += " (required)";
    if (!option->get_excludes().empty()) {
      std::string others;
      for (const CLI::Option* other : option->get_excludes())
        others += (others.empty() ? "" : ", ") + other->get_name();
      text += "; not with " + others;
    }
    return text;
  }

  // A required "file" reads "FILE", an optional one "[FILE]", and an optional one taking many
  // values "[FILE...]".
  std::string make_option_usage(const CLI::Option* option) const override {
    std::string text = make_option_name(option, true);
    if (option->get_expected_max() >= CLI::detail::expected_max_vector_size)
      text += "...";
    return option->get_required() ? text : "[" + text + "]";
  }
};

}  // namespace

std::shared_ptr<CLI::Formatter> plainHelpFormatter() {
  return std::make_shared<PlainHelp>();
}

}  // namespace tessary::widgetkit
