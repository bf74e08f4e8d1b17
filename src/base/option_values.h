// What a command-line option's value may be, said in words in both programs: a short form
// for the help and the usage lines ("--scale 1-4", "--color-scheme light|dark") and a check
// whose refusal names the values ("--scale takes a number from 1 to 4, not '9'").
//
//   takes(command->add_option("--scale", scale, "Pixels per point"), numberFrom(1, 4));
//   takes(command->add_option("--family", family, "The widget size"),
//         oneOf({"systemMedium", "systemLarge"}));
//
// A refused text is repeated only when it reads like a value typed by hand (short, letters,
// digits and . - _): a long one may be a secret given to the wrong option. Built while the
// command line is set up; CLI11 runs the checks on the parsing thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class Option;
}  // namespace CLI

namespace tessary {

struct ValueRule {
  std::string shortForm;  // the help's value name: "1-4", "light|dark", "SECONDS"
  std::string words;      // "a number from 1 to 4", "light or dark"
  // The value as the option stores it (light for "Light"), or nothing when the text is none.
  std::function<std::optional<std::string>(const std::string& text)> read;
};

// Whole numbers from `low` to `high`; the short form is "LOW-HIGH" unless one is given.
ValueRule wholeNumberFrom(long long low, long long high, std::string shortForm = {});
// Numbers (decimals too) from `low` to `high`.
ValueRule numberFrom(double low, double high, std::string shortForm = {});
// Any number above 0.
ValueRule positiveNumber(std::string shortForm);
// One of `words`; with anyCase "Dark" reads as "dark".
ValueRule oneOf(std::vector<std::string> words, bool anyCase = false);

// The rule as the option's check and its value name in the help; returns the option.
CLI::Option* takes(CLI::Option* option, const ValueRule& rule);

// The refusal of `text` by `rule`, as it follows the option's name: "takes light or dark, not
// 'blue'".
std::string refusal(const ValueRule& rule, const std::string& text);

// "a or b", "a, b or c".
std::string wordList(const std::vector<std::string>& words, const std::string& last = "or");

// Whether a text refused on a command line may be repeated in the line that refuses it.
bool mayRepeat(const std::string& text);

}  // namespace tessary
