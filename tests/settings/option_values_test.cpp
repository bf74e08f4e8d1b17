// The command line's value rules: what each reads, what it stores, and the words its refusal
// uses, the refused text repeated only when it reads like a typed value.
#include "base/option_values.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace tessary {
namespace {

// Each row pairs a rule with one typed text, and the expected optional tells two outcomes apart: a
// stored text, or nothing for a refusal. The stored text can differ from the typed one: "+80"
// gives "80" and "DARK" gives "dark", while ".5" stays as it was typed.
TEST(OptionValues, EachRuleReadsItsValuesAndNoOthers) {
  struct Case {
    const char* label;
    ValueRule rule;
    std::string text;
    std::optional<std::string> stored;  // nothing: refused
  };
  // Both ends of a whole number range belong to it: 0 and 65535 are read, 65536 is refused.
  // oneOf() compares case exactly unless its second argument is true, which is why "DARK" is read
  // for the scheme but "systemlarge" is refused for the family.
  const Case cases[] = {
      {"port, lowest", wholeNumberFrom(0, 65535), "0", "0"},
      {"port, highest", wholeNumberFrom(0, 65535), "65535", "65535"},
      {"port, one past", wholeNumberFrom(0, 65535), "65536", std::nullopt},
      {"port, with a plus", wholeNumberFrom(0, 65535), "+80", "80"},
      {"port, negative", wholeNumberFrom(0, 65535), "-1", std::nullopt},
      {"port, a decimal", wholeNumberFrom(0, 65535), "80.0", std::nullopt},
      {"port, hexadecimal", wholeNumberFrom(0, 65535), "0x50", std::nullopt},
      {"port, a space before", wholeNumberFrom(0, 65535), " 80", std::nullopt},
      {"port, empty", wholeNumberFrom(0, 65535), "", std::nullopt},
      {"port, past any number", wholeNumberFrom(0, 65535), "99999999999999999999", std::nullopt},
      {"scale, a decimal", numberFrom(0.5, 8), "1.5", "1.5"},
      {"scale, without its zero", numberFrom(0.5, 8), ".5", ".5"},
      {"scale, below", numberFrom(0.5, 8), "0.49", std::nullopt},
      {"scale, an exponent", numberFrom(0.5, 8), "1e0", std::nullopt},
      {"scale, not a number", numberFrom(0.5, 8), "nan", std::nullopt},
      {"scale, endless", numberFrom(0.5, 8), "inf", std::nullopt},
      {"scale, trailing text", numberFrom(0.5, 8), "2x", std::nullopt},
      {"seconds, small", positiveNumber("SECONDS"), "0.001", "0.001"},
      {"seconds, zero", positiveNumber("SECONDS"), "0", std::nullopt},
      {"seconds, negative", positiveNumber("SECONDS"), "-5", std::nullopt},
      {"scheme, as written", oneOf({"light", "dark"}, true), "dark", "dark"},
      {"scheme, in capitals", oneOf({"light", "dark"}, true), "DARK", "dark"},
      {"scheme, none of them", oneOf({"light", "dark"}, true), "blue", std::nullopt},
      {"family, exact case only", oneOf({"systemMedium", "systemLarge"}), "systemlarge",
       std::nullopt},
      {"family, exact", oneOf({"systemMedium", "systemLarge"}), "systemLarge", "systemLarge"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    EXPECT_EQ(test.rule.read(test.text), test.stored);
  }
}

TEST(OptionValues, TheHelpAndTheRefusalSayTheValuesInWords) {
  struct Case {
    ValueRule rule;
    std::string shortForm;
    std::string refusal;  // of "9"
  };
  // refusal() only puts the words together and does not test the value: 9 lies inside 0.1 to 3600,
  // yet it gets a refusal here. A word such as SECONDS replaces the range in the short form, while
  // the refusal still names the numbers.
  const Case cases[] = {
      {wholeNumberFrom(0, 65535), "0-65535", "takes a whole number from 0 to 65535, not '9'"},
      {numberFrom(1, 4), "1-4", "takes a number from 1 to 4, not '9'"},
      {numberFrom(0.1, 3600, "SECONDS"), "SECONDS", "takes a number from 0.1 to 3600, not '9'"},
      {positiveNumber("SECONDS"), "SECONDS", "takes a number above 0, not '9'"},
      {oneOf({"tweets", "lists", "user"}), "tweets|lists|user",
       "takes tweets, lists or user, not '9'"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.shortForm);
    EXPECT_EQ(test.rule.shortForm, test.shortForm);
    EXPECT_EQ(refusal(test.rule, "9"), test.refusal);
  }
  // Long or odd text may be a secret given to the wrong option: never repeated.
  for (const std::string text : {"Zebra8consumerSecretQv8Wk2", "a b", "x'y", "s3cr3t/=+"})
    EXPECT_EQ(refusal(oneOf({"light", "dark"}), text), "takes light or dark") << text;
}

TEST(OptionValues, AnOptionStoresTheReadValueAndShowsTheShortForm) {
  CLI::App app;
  std::string scheme;
  int port = 0;
  takes(app.add_option("--color-scheme", scheme, "the rendering"), oneOf({"light", "dark"}, true));
  takes(app.add_option("--port", port, "the port"), wholeNumberFrom(0, 65535));
  // CLI11 reads a vector from its back, so this is the command line --color-scheme Dark --port
  // 8080.
  app.parse(std::vector<std::string>{"8080", "--port", "Dark", "--color-scheme"});
  EXPECT_EQ(scheme, "dark");
  EXPECT_EQ(port, 8080);
  const std::string help = app.help();
  // The space at the end of the searched text makes sure that nothing is joined to the short form.
  EXPECT_NE(help.find("--color-scheme light|dark "), std::string::npos) << help;
  EXPECT_NE(help.find("--port 0-65535 "), std::string::npos) << help;
  // The exception is caught by hand because its text is checked too. Without ADD_FAILURE a parse
  // that took "blue" would pass unnoticed.
  try {
    app.parse(std::vector<std::string>{"blue", "--color-scheme"});
    ADD_FAILURE() << "blue was taken";
  } catch (const CLI::ValidationError& error) {
    EXPECT_EQ(std::string(error.what()), "--color-scheme: takes light or dark, not 'blue'");
  }
}

}  // namespace
}  // namespace tessary
