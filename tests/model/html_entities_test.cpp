#include "model/html_entities.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tessary {
namespace {

// Every path the decode has; on a processor without a width the next narrower one runs.
constexpr EntityDecodeWidth kWidths[] = {EntityDecodeWidth::none, EntityDecodeWidth::bits256,
                                         EntityDecodeWidth::bits512};

TEST(DecodeHTMLEntities, DecodesOnePassLeftToRight) {
  struct Case {
    const char* label;
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"no references", "plain text", "plain text"},
      {"empty", "", ""},
      {"named amp and lt", "Tom &amp; Jerry &lt;3", "Tom & Jerry <3"},
      {"all seven named", "&quot;&amp;&apos;&lt;&gt;&nbsp;&diams;", "\"&'<>\xC2\xA0\xE2\x99\xA6"},
      {"named lookup is case-sensitive", "&AMP;&Lt;", "&AMP;&Lt;"},
      {"ampersand without semicolon keeps the rest", "a & b &lt", "a & b &lt"},
      {"unknown name stays with its semicolon", "x &copy; y", "x &copy; y"},
      {"entity runs to the first semicolon", "&amp &lt;", "&amp &lt;"},
      {"decimal", "&#65;", "A"},
      {"hex lower x", "&#x42;", "B"},
      {"hex upper X", "&#X43;", "C"},
      {"hex letters either case", "&#x2666;&#X2666;&#x2a;", "\xE2\x99\xA6\xE2\x99\xA6*"},
      {"surrogate stays", "&#xD800;", "&#xD800;"},
      {"above U+10FFFF stays", "&#1114112;", "&#1114112;"},
      {"largest scalar decodes", "&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"hex without digits stays", "&#x;", "&#x;"},
      {"decimal without digits stays", "&#;", "&#;"},
      {"over 32 bits stays", "&#4294967361;", "&#4294967361;"},
      {"sign is not a digit", "&#+65;", "&#+65;"},
      {"hex letter in decimal stays", "&#6a;", "&#6a;"},
      {"double escaped reads once", "&amp;lt;", "&lt;"},
      {"adjacent references", "&lt;&gt;", "<>"},
      {"text around", "a&gt;b;c", "a>b;c"},
      {"emoji untouched", "\xF0\x9F\x98\x80 &amp;", "\xF0\x9F\x98\x80 &"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (EntityDecodeWidth width : kWidths)
      EXPECT_EQ(decodeHTMLEntities(c.input, width), c.expected);
  }
}

// The vector decoders read 64 or 128 bytes a round and find every "&" of a block at once:
// each kind of reference decodes the same at every place of a round, alone and in a dense
// run, and one that runs past a block or the round ends where its ";" is.
TEST(DecodeHTMLEntities, ReferencesDecodeAtEveryPlaceOfARound) {
  struct Reference {
    std::string_view text;
    std::string_view decoded;
  };
  const Reference references[] = {
      {"&amp;", "&"},  {"&lt;", "<"},          {"&gt;", ">"},          {"&quot;", "\""},
      {"&#x41;", "A"}, {"&bogus;", "&bogus;"}, {"&a&amp;", "&a&amp;"}, {"&amp;lt;", "&lt;"},
  };
  for (const Reference& reference : references) {
    for (std::size_t place = 0; place < 140; ++place) {
      SCOPED_TRACE(std::string(reference.text) + " at " + std::to_string(place));
      const std::string before(place, 'x');
      const std::string after(200, 'y');
      for (EntityDecodeWidth width : kWidths)
        EXPECT_EQ(decodeHTMLEntities(before + std::string(reference.text) + after, width),
                  before + std::string(reference.decoded) + after);
      std::string dense = before;
      std::string expected = before;
      for (int repeat = 0; repeat < 40; ++repeat) {
        dense += reference.text;
        dense += repeat % 3 == 0 ? "z" : "";
        expected += reference.decoded;
        expected += repeat % 3 == 0 ? "z" : "";
      }
      dense += after;
      expected += after;
      for (EntityDecodeWidth width : kWidths)
        EXPECT_EQ(decodeHTMLEntities(dense, width), expected);
    }
  }
}

// A block with one or two references of the common three is decoded in one step, any
// other reference sending the block the long way: two references of every pairing, at every
// place of a block and every gap between them (none, and ones that take the second's tail
// into the next block), decode as one at a time does.
TEST(DecodeHTMLEntities, TwoReferencesInABlockAtEveryPlaceAndGap) {
  const std::string_view kinds[] = {"&amp;", "&lt;", "&gt;", "&#65;", "&x", "&amp"};
  for (std::string_view first : kinds) {
    for (std::string_view second : kinds) {
      for (std::size_t place = 0; place < 72; ++place) {
        for (std::size_t gap = 0; gap < 6; ++gap) {
          const std::string text = std::string(place, 'x') + std::string(first) +
                                   std::string(gap, 'y') + std::string(second) +
                                   std::string(100, 'z');
          SCOPED_TRACE(text);
          const std::string expected = decodeHTMLEntitiesOneAtATime(text);
          for (EntityDecodeWidth width : kWidths)
            ASSERT_EQ(decodeHTMLEntities(text, width), expected);
        }
      }
    }
  }
}

// A reference at the very end of texts of every length around the blocks' sizes: the vector
// paths read ahead of each block and must stop short of the end, and a reference whose tail
// is the last block's first bytes is dropped there once.
TEST(DecodeHTMLEntities, ReferencesAtTheEndOfTextsOfEveryLength) {
  for (std::string_view reference : {"&amp;", "&lt;", "&gt;", "&amp", "&", "&#x41;"}) {
    for (std::size_t place = 0; place < 200; ++place) {
      SCOPED_TRACE(std::string(reference) + " after " + std::to_string(place));
      const std::string text = std::string(place, 'x') + std::string(reference);
      for (const std::string& whole : {text, text + ";"}) {
        for (EntityDecodeWidth width : kWidths)
          EXPECT_EQ(decodeHTMLEntities(whole, width), decodeHTMLEntitiesOneAtATime(whole));
      }
    }
  }
}

// Texts of references of every kind in random order and at random places (a fixed seed),
// mostly text and the three common references as tweets are, broken ones among them now and
// then: the vector paths give what decoding one reference at a time gives.
TEST(DecodeHTMLEntities, VectorPathsMatchOneAtATime) {
  struct Piece {
    std::string_view text;
    double weight;
  };
  const Piece pieces[] = {
      {"&amp;", 8},    {"&lt;", 4},     {"&gt;", 4},     {"x", 20},    {"yyyyyyy", 20},
      {";", 2},        {"\xC3\xA9", 2}, {"&amp;lt;", 1}, {"&gt;;", 1}, {"&", 0.3},
      {"&a", 0.3},     {"&am", 0.3},    {"&l", 0.3},     {"&lt", 0.3}, {"&#65;", 0.3},
      {"&quot;", 0.3}, {"&#x;", 0.3},   {"&&lt;", 0.3},
  };
  std::vector<double> weights;
  for (const Piece& piece : pieces)
    weights.push_back(piece.weight);
  std::mt19937 random(35);
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::uniform_int_distribution<int> count(0, 200);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int n = count(random); n > 0; --n)
      text += pieces[pick(random)].text;
    SCOPED_TRACE(text);
    const std::string expected = decodeHTMLEntitiesOneAtATime(text);
    for (EntityDecodeWidth width : kWidths)
      ASSERT_EQ(decodeHTMLEntities(text, width), expected);
  }
}

}  // namespace
}  // namespace tessary
