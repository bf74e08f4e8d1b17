/*
 * Builds rules for command-line values and attaches them to CLI11 options. Each rule factory fills
 * three parts: the short form for the help, the words for a refusal, and a read function that
 * returns the text to store or nothing. takes() copies the rule into a validator, which calls read
 * and then either rewrites the text or answers with refusal(), where mayRepeat() decides whether
 * the text is quoted.
 */
#include "base/option_values.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tessary {
namespace {

// "0.001", "1000000000": the shortest text that reads back, never with an exponent.
std::string numberText(double value) {
  // The largest double has 309 digits in fixed form and the smallest need over 320 characters, so
  // 400 holds any value and the result needs no error check.
  char buffer[400];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

std::string lowercase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The whole text as a number, in the decimal forms a person types (no hexadecimal, no "inf").
std::optional<double> readNumber(const std::string& text) {
  if (text.empty() || text.size() > 40)
    return std::nullopt;
  double value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (*begin == '+')
    ++begin;
  // The fixed format stops at an exponent, so "1e3" leaves stop short of end and is refused.
  // from_chars does accept "inf" and "nan", which isfinite then turns away.
  auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::fixed);
  if (error != std::errc() || stop != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace

bool mayRepeat(const std::string& text) {
  return !text.empty() && text.size() <= 20 && std::ranges::all_of(text, [](char c) {
    // The cast keeps isalnum defined for bytes above 127, which are negative where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

std::string wordList(const std::vector<std::string>& words, const std::string& last) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // For a, b, c the second word gets ", " before it and the third, where i + 1 equals the size,
    // gets " or "; a single word gets no separator.
    if (i > 0)
      text += i + 1 == words.size() ? " " + last + " " : ", ";
    text += words[i];
  }
  return text;
}

ValueRule wholeNumberFrom(long long low, long long high, std::string shortForm) {
  ValueRule rule;
  rule.shortForm =
      shortForm.empty() ? std::to_string(low) + "-" + std::to_string(high) : std::move(shortForm);
  rule.words = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  rule.read = [low, high](const std::string& text) -> std::optional<std::string> {
    long long value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+')
      ++begin;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
      return std::nullopt;
    // Stores the plain form: with a range of 1 to 4, "+3" and "03" both become "3", while "9" is
    // out of range and "3.5" stops at the point.
    return std::to_string(value);
  };
  return rule;
}

ValueRule numberFrom(double low, double high, std::string shortForm) {
  ValueRule rule;
  rule.shortForm =
      shortForm.empty() ? numberText(low) + "-" + numberText(high) : std::move(shortForm);
  rule.words = "a number from " + numberText(low) + " to " + numberText(high);
  rule.read = [low, high](const std::string& text) -> std::optional<std::string> {
    auto value = readNumber(text);
    if (!value || *value < low || *value > high)
      return std::nullopt;
    // The text is kept as typed, so "2.50" stays "2.50" and is not rewritten from the double.
    return text;
  };
  return rule;
}

ValueRule positiveNumber(std::string shortForm) {
  ValueRule rule;
  rule.shortForm = std::move(shortForm);
  rule.words = "a number above 0";
  rule.read = [](const std::string& text) -> std::optional<std::string> {
    auto value = readNumber(text);
    if (!value || *value <= 0)
      return std::nullopt;
    return text;
  };
  return rule;
}

ValueRule oneOf(std::vector<std::string> words, bool anyCase) {
  ValueRule rule;
  std::string shortForm;
  for (const std::string& word : words)
    shortForm += (shortForm.empty() ? "" : "|") + word;
  rule.shortForm = shortForm;
  // Must run before words is moved into the lambda below.
  rule.words = wordList(words);
  rule.read = [words = std::move(words),
               anyCase](const std::string& text) -> std::optional<std::string> {
    for (const std::string& word : words) {
      if (word == text || (anyCase && lowercase(word) == lowercase(text)))
        return word;
    }
    return std::nullopt;
  };
  return rule;
}

std::string refusal(const ValueRule& rule, const std::string& text) {
  std::string line = "takes " + rule.words;
  if (mayRepeat(text))
    line += ", not '" + text + "'";
  return line;
}

CLI::Option* takes(CLI::Option* option, const ValueRule& rule) {
  // No description of its own: the help shows the short form alone, not "TYPE:check".
  CLI::Validator check(
      [rule](std::string& text) -> std::string {
        auto value = rule.read(text);
        if (!value)
          return refusal(rule, text);
        // Changing the text in place makes the option store the form that read returned, hence
        // transform() below; the empty return tells CLI11 that the value passed.
        text = *value;
        return {};
      },
      "", rule.words);
  option->type_name(rule.shortForm);
  option->transform(check);
  return option;
}

}  // namespace tessary
