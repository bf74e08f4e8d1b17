#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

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

// Keys that need no escape go out with their comma and quotes in one copy, tested eight bytes
// a step: a special byte at every place of keys of every length up to past the limit of that
// path, as the first key of an object and after another, gives RapidJSON's own text.
TEST(JsonWriter, KeysMatchRapidJSONWhateverTheyHold) {
  for (const char special : {'"', '\\', '\x01', '\x1F', '\0', 'k'}) {
    for (std::size_t length = 0; length <= kShortPlainLimit + 2; ++length) {
      for (std::size_t place = 0; place < std::max<std::size_t>(length, 1); ++place) {
        std::string key(length, '\xC3');
        if (place < length)
          key[place] = special;
        SCOPED_TRACE("byte " + std::to_string(static_cast<int>(special)) + " at " +
                     std::to_string(place) + " of " + std::to_string(length));
        const bool plain =
            length <= kShortPlainLimit && unescapedRunLength(key.data(), key.size()) == key.size();
        std::string copied(kShortPlainLimit, '-');
        EXPECT_EQ(putShortPlainText(key.data(), key.size(), copied.data()), plain);
        if (plain) {
          EXPECT_EQ(copied.substr(0, length), key);
        }
        const auto write = [&](auto& writer) {
          const auto size = static_cast<rapidjson::SizeType>(key.size());
          return writer.StartObject() && writer.Key(key.data(), size) && writer.Int64(1) &&
                 writer.Key("inner", 5) && writer.StartObject() && writer.Key(key.data(), size) &&
                 writer.Bool(true) && writer.Key(key.data(), size) && writer.Null() &&
                 writer.EndObject() && writer.EndObject();
        };
        JsonTextBuffer ours;
        JsonWriter ourWriter(ours);
        rapidjson::StringBuffer theirs;
        rapidjson::Writer<rapidjson::StringBuffer> theirWriter(theirs);
        ASSERT_TRUE(write(ourWriter) && write(theirWriter));
        EXPECT_EQ(std::string(ours.GetString(), ours.GetSize()),
                  std::string(theirs.GetString(), theirs.GetSize()));
      }
    }
  }
}

// The run scan reads 16 or 32 bytes a step: a character that needs escaping is found at
// every place of a step and of the step after it, and next to bytes that only look special
// to a signed comparison.
TEST(JsonWriter, EscapesAreFoundAtEveryPlaceOfAScanStep) {
  for (const char special : {'"', '\\', '\x01', '\x1F', '\0'}) {
    for (std::size_t place = 0; place < 72; ++place) {
      SCOPED_TRACE("byte " + std::to_string(static_cast<int>(special)) + " at " +
                   std::to_string(place));
      std::string text(80, '\xC3');
      text[place] = special;
      EXPECT_EQ(unescapedRunLength(text.data(), text.size()), place);
      JsonTextBuffer ours;
      JsonWriter ourWriter(ours);
      rapidjson::StringBuffer theirs;
      rapidjson::Writer<rapidjson::StringBuffer> theirWriter(theirs);
      const auto size = static_cast<rapidjson::SizeType>(text.size());
      ASSERT_TRUE(ourWriter.String(text.data(), size) && theirWriter.String(text.data(), size));
      EXPECT_EQ(std::string(ours.GetString(), ours.GetSize()),
                std::string(theirs.GetString(), theirs.GetSize()));
    }
  }
}

// Strings are copied in words (under 16 bytes), 16-byte and 32-byte blocks, with a last block
// that overlaps the one before: each kind of byte at a block's first and last place, at the
// string's end, in strings of every length around the block sizes, and at both ends of the
// overlapping last block.
TEST(JsonWriter, EscapesAtBlockBoundariesMatchRapidJSON) {
  struct Special {
    const char* label;
    std::string bytes;
  };
  const Special specials[] = {
      {"quote", "\""},
      {"backslash", "\\"},
      {"control", "\x01"},
      {"newline", "\n"},
      {"unit separator", "\x1F"},
      {"nul", std::string(1, '\0')},
      {"two-byte UTF-8", "\xC3\xA9"},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80"},
      {"DEL", "\x7F"},
  };
  const std::size_t lengths[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 100};
  for (const Special& special : specials) {
    for (const std::size_t length : lengths) {
      std::vector<std::size_t> places = {0, 15, 16, 31, 32, length / 2, length - 1};
      std::erase_if(places, [&](std::size_t place) { return place >= length; });
      for (const std::size_t place : places) {
        SCOPED_TRACE(std::string(special.label) + " at " + std::to_string(place) + " of " +
                     std::to_string(length));
        std::string text(length, 'a');
        text.replace(place, 1, special.bytes);
        JsonTextBuffer ours;
        JsonWriter ourWriter(ours);
        rapidjson::StringBuffer theirs;
        rapidjson::Writer<rapidjson::StringBuffer> theirWriter(theirs);
        const auto size = static_cast<rapidjson::SizeType>(text.size());
        ASSERT_TRUE(ourWriter.StartArray() && ourWriter.String(text.data(), size) &&
                    ourWriter.String(text.data() + place, size - static_cast<unsigned>(place)) &&
                    ourWriter.EndArray());
        ASSERT_TRUE(theirWriter.StartArray() && theirWriter.String(text.data(), size) &&
                    theirWriter.String(text.data() + place, size - static_cast<unsigned>(place)) &&
                    theirWriter.EndArray());
        EXPECT_EQ(std::string(ours.GetString(), ours.GetSize()),
                  std::string(theirs.GetString(), theirs.GetSize()));
        const bool escaped = static_cast<unsigned char>(special.bytes[0]) < 0x20 ||
                             special.bytes[0] == '"' || special.bytes[0] == '\\';
        EXPECT_EQ(unescapedRunLength(text.data(), text.size()), escaped ? place : text.size());
      }
    }
  }
}

// The emulator sends some replies in the ASCII form web services use; readers must take it.
TEST(JsonOutput, AsciiEscapingWritesEveryOtherCharacterAsAnEscape) {
  struct Case {
    const char* label;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "just text", R"("just text")"},
      {"slash", "a/b", R"("a\/b")"},
      {"two-byte character", "\xC3\xA9", R"("\u00e9")"},
      {"three-byte character", "\xE2\x80\xA6", R"("\u2026")"},
      {"beyond U+FFFF as a surrogate pair", "\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
      {"quote, backslash and newline", "\"\\\n", R"("\"\\\n")"},
      // Only the escapes' own digits change case, never the text after an escaped backslash.
      {"a backslash before text that looks like an escape", "\\uABCD/", R"("\\uABCD\/")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    JsonText json(JsonEscaping::ascii);
    json.out().string(c.text);
    ASSERT_TRUE(json.out().ok()) << json.out().error().message();
    EXPECT_EQ(json.text(), c.written);
  }

  JsonText broken(JsonEscaping::ascii);
  broken.out().startObject().key("name").string("\xFF").endObject();
  EXPECT_FALSE(broken.out().ok());
  EXPECT_EQ(broken.out().error().path, "name");
}

// Whole numbers of up to five digits take a path of their own; every number must still be
// the shortest form std::to_chars gives, both sides of the five-digit edge.
TEST(JsonOutput, NumbersAreTheShortestFormOnBothSidesOfTheWholeNumberPath) {
  const double values[] = {1,       -1,      675,     99999,    -99999, 10000, 100000,
                           -100000, 1000000, 123456,  99999.5,  0.5,    1.5,   -12,
                           3e9,     1e-7,    65536.0, 16777216, 1e30};
  for (const double value : values) {
    for (const bool single : {false, true}) {
      SCOPED_TRACE(std::to_string(value) + (single ? " as float" : " as double"));
      char expected[64];
      const auto [end, error] =
          single ? std::to_chars(expected, expected + sizeof expected, static_cast<float>(value))
                 : std::to_chars(expected, expected + sizeof expected, value);
      ASSERT_EQ(error, std::errc());
      JsonText json;
      if (single)
        json.out().number(static_cast<float>(value));
      else
        json.out().number(value);
      ASSERT_TRUE(json.out().ok());
      EXPECT_EQ(json.text(), std::string(expected, end));
    }
  }
}

TEST(JsonOutput, RealNumbersKeepAFractionAndRawValuesStandAsTheyAre) {
  JsonText json;
  json.out().startArray().real(2.0).real(0.5).number(2.0).raw(R"({"a":[1]})").endArray();
  ASSERT_TRUE(json.out().ok());
  EXPECT_EQ(json.text(), R"([2.0,0.5,2,{"a":[1]}])");

  for (double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(value);
    JsonText refused;
    refused.out().startObject().key("rate").real(value).endObject();
    EXPECT_FALSE(refused.out().ok());
    EXPECT_EQ(refused.out().error().path, "rate");
  }
}

// A run of fields writes what the output's own key and value calls write, byte for byte:
// first in an object and after other keys, values past the room a run takes at first (and
// escapes that grow a value sixfold), absent and null values, and a nested value after the
// run has ended. On an output that escapes as ascii, or that has failed, the run goes
// through the output's calls.
TEST(JsonFields, WriteWhatTheOutputsOwnCallsWrite) {
  const std::string quotes(300, '"');
  const std::string longText = std::string(2000, 'x') + "\n\x01";
  const std::string nonASCII = "caf\xC3\xA9 \xF0\x9F\x98\x80";
  const std::optional<std::string> present = "here";
  const std::optional<std::string> absent;
  struct Case {
    const char* label;
    JsonEscaping escaping;
    bool failFirst;
    bool keyBefore;
  };
  const Case cases[] = {
      {"first in its object", JsonEscaping::minimal, false, false},
      {"after another key", JsonEscaping::minimal, false, true},
      {"ascii escaping", JsonEscaping::ascii, false, true},
      {"a failed output", JsonEscaping::minimal, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto write = [&](JsonOutput& out, bool runOfFields) {
      out.startObject();
      if (c.keyBefore)
        out.key("before").integer(1);
      if (c.failFirst)
        out.key("bad").number(std::numeric_limits<double>::infinity());
      if (runOfFields) {
        JsonFields fields(out);
        fields.string<"quotes">(quotes)
            .string<"long">(longText)
            .string<"text">(nonASCII)
            .integer<"low">(std::numeric_limits<std::int64_t>::min())
            .integer<"high">(std::numeric_limits<std::int64_t>::max())
            .boolean<"yes">(true)
            .boolean<"no">(false)
            .optionalString<"present">(present)
            .optionalString<"absent">(absent)
            .stringOrNull<"null">(absent)
            .stringOrNull<"value">(present);
        fields.end();
        fields.end();
      } else {
        out.key("quotes").string(quotes).key("long").string(longText).key("text").string(nonASCII);
        out.key("low").integer(std::numeric_limits<std::int64_t>::min());
        out.key("high").integer(std::numeric_limits<std::int64_t>::max());
        out.key("yes").boolean(true).key("no").boolean(false);
        out.key("present").string(*present);
        out.key("null").null().key("value").string(*present);
      }
      out.key("after").startArray().integer(2).endArray();
      out.endObject();
    };
    JsonText expected(c.escaping);
    write(expected.out(), false);
    JsonText written(c.escaping);
    write(written.out(), true);
    EXPECT_EQ(written.text(), expected.text());
    EXPECT_EQ(written.out().ok(), expected.out().ok());
    if (!c.failFirst) {
      EXPECT_TRUE(written.out().ok());
    }
  }
}

}  // namespace
}  // namespace tessary
