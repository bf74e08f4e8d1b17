/*
 * Feeds TOML texts to findTomlShapeFault and checks the optional fault it returns, by line and
 * reason. A table of small texts runs against tight bounds, each one at, past or outside a bound.
 * A single huge key then runs against default-initialised bounds.
 */
#include "settings/toml_shape.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary {
namespace {

TEST(TomlShape, FindsTheFirstKeyTooLongOrValueTooDeepAndPassesEverythingElse) {
  const TomlShapeBounds bounds{.keyParts = 3, .nesting = 2};
  struct Case {
    const char* label;
    std::string text;
    int line;  // 0: no fault
    const char* reason = "";
  };
  const Case cases[] = {
      {"plain settings", "serve_port = 1\ncolor_scheme = \"dark\"\n", 0},
      {"a key of the most parts", "a.b.c = 1\n", 0},
      {"a key of one part too many", "\n\na.b.c.d = 1\n", 3, "more than 3 dotted parts"},
      {"quoted parts and blanks count", "a . \"b.x\" . 'c' . d = 1\n", 1, "more than 3"},
      {"a table name", "[a.b.c.d]\n", 1, "more than 3 dotted parts"},
      {"dots in values are not parts", "x = [1.5, 2.5, 3.5, 4.5]\ny = 1979-05-27T07:32:00.999\n",
       0},
      {"dots in strings and comments", "x = \"a.b.c.d.e\" # f.g.h.i\ny = '''\n.a.b.c.d\n'''\n", 0},
      {"nesting at the bound", "x = [[1]]\n", 0},
      {"nesting past the bound", "x = [\n[\n[1]]]\n", 3, "nested more than 2 deep"},
      {"inline tables nest too", "x = {a = {b = {c = 1}}}\n", 1, "nested more than 2 deep"},
      {"brackets in strings", "x = \"[[[[\"\n", 0},
      {"escaped quote inside a string", "x = \"a\\\"[[[[\"\n", 0},
      {"a string without its end", "x = 1\ny = \"abc\nz = 2\n", 2, "without its closing quote"},
      {"a multi-line string spans lines", "x = \"\"\"a\nb\"\"\"\ny.z.w.v = 1\n", 3, "more than 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto fault = findTomlShapeFault(c.text, bounds);
    if (c.line == 0) {
      // The streamed message is evaluated only on failure, so fault is dereferenced only when it
      // holds a value.
      EXPECT_FALSE(fault.has_value()) << fault->line << ": " << fault->reason;
      continue;
    }
    // Ends the whole test on failure, skipping later cases, because the checks below dereference
    // fault.
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->line, c.line);
    EXPECT_NE(fault->reason.find(c.reason), std::string::npos) << fault->reason;
  }
}

TEST(TomlShape, AHundredKilobyteKeyIsFoundWithoutDeepCalls) {
  std::string key = "a";
  // Yields 1 + 2 * 50,000 = 100,001 bytes in 50,001 parts; one recursive call per part could
  // exhaust the stack.
  for (int i = 0; i < 50'000; ++i)
    key += ".a";
  const auto fault = findTomlShapeFault(key + " = 1\n", {});
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->line, 1);
}

}  // namespace
}  // namespace tessary
