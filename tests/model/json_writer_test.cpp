#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary {
namespace {

// JsonWriter copies unescaped runs whole; its text must be RapidJSON's own, byte for byte.
TEST(JsonWriter, StringsMatchRapidJSONsOwnEscaping) {
  struct Case {
    const char* label;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"plain", "just text"},
      {"quote and backslash", "a\"b\\c\"\\"},
      {"control characters", std::string("\x01\b\t\n\f\r\x1F", 7)},
      {"nul inside", std::string("a\0b", 3)},
      {"escape first and last", "\"middle\""},
      {"slash and non-ASCII", "a/b \xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\x8F"},
      {"long run", std::string(1000, 'x') + "\n" + std::string(1000, 'y')},
      {"escape after a whole block", std::string(17, 'x') + "\"" + std::string(20, 'y')},
      {"control at a block's end", std::string(15, 'x') + "\x1F" + std::string(16, 'y')},
      {"high bytes are no control", std::string(40, '\xFF') + std::string(40, '\x80') + "\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    JsonTextBuffer ours;
    JsonWriter ourWriter(ours);
    rapidjson::StringBuffer theirs;
    rapidjson::Writer<rapidjson::StringBuffer> theirWriter(theirs);
    const auto size = static_cast<rapidjson::SizeType>(c.text.size());
    ASSERT_TRUE(ourWriter.StartObject() && ourWriter.Key(c.text.data(), size) &&
                ourWriter.String(c.text.data(), size) && ourWriter.EndObject());
    ASSERT_TRUE(theirWriter.StartObject() && theirWriter.Key(c.text.data(), size) &&
                theirWriter.String(c.text.data(), size) && theirWriter.EndObject());
    EXPECT_EQ(std::string(ours.GetString(), ours.GetSize()),
              std::string(theirs.GetString(), theirs.GetSize()));
  }
}

}  // namespace
}  // namespace tessary
