/*
 * Holds the web address check against the RFC 3986 parser it must agree with. Two shortcuts stand
 * beside the parser: one accepts plain addresses at once, the other refuses texts with a byte no
 * address may contain, and texts that neither settles need the parser's answer. The tests compare
 * the shortcuts and the whole verdict with the parser, and with plain character-set versions
 * written here, over tables, generated strings and every byte value at every place of chosen
 * addresses. Counters at the end of the large loops make sure that the shortcuts were really
 * exercised.
 */
#include "model/web_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {
namespace {

TEST(WebAddress, AcceptsRFC3986URIReferencesOnly) {
  struct Case {
    const char* label;
    std::string_view text;
    bool valid;
  };
  // The grammar would let an empty text pass as a relative reference; this check refuses it.
  // Letters outside ASCII are refused as raw bytes, and a percent sign needs two hexadecimal
  // digits after it.
  const Case cases[] = {
      {"https", "https://pbs.twimg.com/profile_images/1/a_normal.jpg", true},
      {"own scheme", "tessary://feed", true},
      {"bare host and path", "example.com/x", true},
      {"relative path", "/jack/lists/friends", true},
      {"query and fragment", "https://x.example/a?b=c&d=%20#f", true},
      {"empty", "", false},
      {"space", "https://x.example/a b", false},
      {"non-ascii", "https://x.example/\xC3\xA9", false},
      {"bad percent escape", "https://x.example/%zz", false},
      {"lone percent", "https://x.example/100%", false},
      {"angle bracket", "https://x.example/<a>", false},
      {"backslash", "https:\\\\x.example", false},
      {"quote", "https://x.example/\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(isValidWebAddress(c.text), c.valid);
  }
}

// The quick check may only ever say "valid" where the RFC 3986 parser does; so the whole
// verdict is the parser's. Held against it over edge cases and many generated strings.
TEST(WebAddress, QuickCheckNeverDisagreesWithTheParser) {
  std::vector<std::string> texts = {
      "https://pbs.twimg.com/profile_images/1/a_normal.jpg",
      "https://video.twimg.com/ext_tw_video/1/pu/vid/720x1280/a.mp4?tag=12",
      "https://t.co/AbC123",
      "pic.twitter.com/AbC123",
      "twitter.com/jack/status/1/photo/1",
      "tessary://feed",
      "http://1.2.3.4/x",
      "http://999.999.999.999/x",
      "http://a..b/",
      "http://-/",
      "http://./",
      "http://a/b?c?d/e#f?g/h",
      "a://b",
      "a+b-c.d://host",
      "1a://host",
      "://host",
      "http:///path",
      "http://host:80/",
      "http://host:/",
      "http://[::1]/",
      "http://user@host/",
      "http://host#frag#frag",
      "http://host/a#b[c",
      "//host/path",
      "//",
      "/",
      "/a//b",
      "a:b",
      "a/b:c",
      ".",
      "..",
      "~",
      "-a",
      "a b",
      "%41",
      "a%4",
  };
  // The fixed seed gives the same strings on every run, and so does taking remainders: the output
  // of mt19937 is laid down by the standard, that of the library's distributions is not.
  std::mt19937 random(7);
  // Ends with a control character and the two bytes of a UTF-8 letter, which are picked one at a
  // time and so often stand alone.
  const std::string alphabet = "abcXYZ019-._~:/?#[]@!$&'()*+,;=% \"<>^`{|}\x7f\xc3\xa9";
  // Whole tokens are mixed in because single characters would hardly ever line up as "://" or a
  // complete percent escape, and few strings would get past the scheme.
  const std::vector<std::string> pieces = {
      "http", "https", "://", "//",           "/",   "?",  "#", ":", "@",
      "%20",  "[",     "]",   "host.example", "a-b", "1.2"};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Zero to seven picks, so the empty text is among the strings.
    const int length = static_cast<int>(random() % 8);
    for (int j = 0; j < length; ++j) {
      if (random() % 2 == 0) {
        text += pieces[random() % pieces.size()];
      } else {
        text += alphabet[random() % alphabet.size()];
      }
    }
    texts.push_back(std::move(text));
  }
  int quick = 0;
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const bool byParser = isValidWebAddressByParser(text);
    // Only a yes is binding. A no from the quick check may still be a valid address, such as one
    // with a port, so it is not compared with the parser here.
    if (isPlainlyValidWebAddress(text)) {
      ++quick;
      EXPECT_TRUE(byParser);
    }
    // The whole verdict must match on both paths, whether the quick check settled it or not.
    EXPECT_EQ(isValidWebAddress(text), byParser);
  }
  // The generated strings must exercise the quick path, or the comparison proves nothing.
  EXPECT_GT(quick, 1000);
}

// The quick check as the grammar reads, one character set at a time: what the vectorised
// check must answer for every text.
bool plainlyValidByReference(std::string_view text) {
  constexpr std::string_view alpha = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static const std::string alnum = std::string(alpha) + "0123456789";
  static const std::string scheme = alnum + "+-.";
  static const std::string host = alnum + "-.";
  // No set contains the percent sign, so an address with an escape is never plain and is left to
  // the parser. The host set likewise has no colon, at sign, underscore or bracket.
  static const std::string pchar = alnum + "-._~!$&'()*+,;=:@";
  static const std::string path = pchar + "/";
  static const std::string query = pchar + "/?";
  // Without the colon, "a:b" cannot pass as a relative path; without ? and #, neither can a
  // relative reference with a query or a fragment.
  static const std::string relative = alnum + "-._~/";
  // Gives the first place at or after from whose character is outside the set, or the text's size
  // if there is none, so the result can be compared with size() without a case for npos.
  auto spanOf = [&text](const std::string& set, std::size_t from) {
    return std::min(text.find_first_not_of(set, from), text.size());
  };
  const std::size_t schemeEnd =
      !text.empty() && alpha.find(text[0]) != std::string_view::npos ? spanOf(scheme, 1) : 0;
  if (schemeEnd > 0 && text.substr(schemeEnd).starts_with("://")) {
    const std::size_t hostEnd = spanOf(host, schemeEnd + 3);
    if (hostEnd == schemeEnd + 3 ||
        (hostEnd < text.size() &&
         std::string_view("/?#").find(text[hostEnd]) == std::string_view::npos))
      return false;
    std::size_t at = spanOf(path, hostEnd);
    if (at < text.size() && text[at] != '?' && text[at] != '#')
      return false;
    if (at < text.size() && text[at] == '?')
      at = spanOf(query, at + 1);
    // A fragment takes the same characters as a query, which leaves out #. A second one stops the
    // span early and the text is refused.
    if (at < text.size() && text[at] == '#')
      at = spanOf(query, at + 1);
    return at == text.size();
  }
  // Two slashes at the start would introduce a host, so they are refused; further in, as in
  // "/a//b", they are only an empty path segment.
  return !text.empty() && !text.starts_with("//") && spanOf(relative, 0) == text.size();
}

// Every byte value at every place of addresses of every length around the 16-byte blocks
// the check reads (host, path, query and fragment each ending before, on and after a block
// edge), and of relative paths.
TEST(WebAddress, QuickCheckAnswersAsTheGrammarForEveryByteAtEveryPlace) {
  // Returns exactly length characters: a short text is filled up, a long one cut. Short lengths
  // therefore also give broken beginnings such as "htt".
  auto padded = [](std::string text, std::size_t length, char fill) {
    text.resize(std::max(text.size(), length), fill);
    return text.substr(0, length);
  };
  std::vector<std::string> shapes;
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t hostLength : {1, 8, 9, 15, 16, 17, 24}) {
      shapes.push_back(padded("http://" + std::string(hostLength, 'h') + "/", length, 'p'));
    }
    shapes.push_back(padded("a+b-c.9://x.example/p?q=1/?#f?/", length, 'f'));
    shapes.push_back(padded("https://h/#", length, 'f'));
    shapes.push_back(padded("pic.twitter.com/A~b_c-d", length, 'z'));
  }
  // The same around 48 and 64 bytes, where more than two full blocks come before the tail.
  for (std::size_t length : {47, 48, 49, 63, 64, 65}) {
    shapes.push_back(padded("https://pbs.twimg.com/", length, 'p'));
    shapes.push_back(padded("https://pbs.twimg.com/p?", length, 'q'));
    shapes.push_back(padded("a/", length, 'r'));
  }
  int disagreements = 0;
  int accepted = 0;
  for (const std::string& shape : shapes) {
    for (std::size_t at = 0; at < shape.size(); ++at) {
      std::string text = shape;
      for (int byte = 0; byte < 256; ++byte) {
        text[at] = static_cast<char>(byte);
        const bool expected = plainlyValidByReference(text);
        accepted += expected;
        // The count goes up for every disagreement but only the first 20 are printed, so one wrong
        // character class does not bury the output under thousands of lines.
        if (isPlainlyValidWebAddress(text) != expected && ++disagreements <= 20)
          ADD_FAILURE() << "byte " << byte << " at " << at << " of \"" << text << "\"";
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
  // Nearly every byte is refused somewhere; the accepted ones must be there to compare too.
  EXPECT_GT(accepted, 100000);
}

// The quick refusal may only refuse what the RFC 3986 parser refuses, and refuses exactly the
// texts with a byte outside the characters of RFC 3986: every byte value in place of, and
// beside, every character of addresses of every part (user, port, IP literals, a zone, a
// query, a fragment, relative references).
TEST(WebAddress, QuickRefusalRefusesOnlyTextsNoAddressCanBe) {
  const std::string shapes[] = {
      "http://user:pw@host.example:80/a/b?c=d&e#f",
      "http://[::1]/x",
      "http://[v1.a:b]/x",
      "http://[fe80::1%25eth0]/",
      "x://[::ffff:1.2.3.4]/",
      "https://pbs.twimg.com/profile_images/1/a_normal.jpg?name=orig",
      "a",
      "a/b",
      "/a",
      "//h",
      "?q",
      "#f",
      "a:b",
      "mailto:x@y",
      "http://h/%20",
  };
  // Includes the percent sign, although it is valid only in front of two hexadecimal digits. The
  // quick refusal looks at single bytes; the order they stand in is the parser's concern.
  const std::string uriCharacters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=%";
  int refused = 0;
  int disagreements = 0;
  for (const std::string& shape : shapes) {
    // Runs one past the last character so that a byte is also added at the very end. The
    // replacement is held to the last character there, which only repeats a case.
    for (std::size_t at = 0; at <= shape.size(); ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string replaced = shape;
        replaced[std::min(at, shape.size() - 1)] = static_cast<char>(byte);
        std::string inserted = shape;
        inserted.insert(at, 1, static_cast<char>(byte));
        for (const std::string& text : {replaced, inserted}) {
          const bool outside = text.find_first_not_of(uriCharacters) != std::string::npos;
          const bool quickRefusal = isPlainlyInvalidWebAddress(text);
          const bool byParser = isValidWebAddressByParser(text);
          refused += quickRefusal;
          if ((quickRefusal != outside || (quickRefusal && byParser) ||
               isValidWebAddress(text) != byParser) &&
              ++disagreements <= 20) {
            ADD_FAILURE() << "byte " << byte << " at " << at << " of \"" << shape << "\"";
          }
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
  EXPECT_GT(refused, 50000);
}

TEST(WebAddress, QuickCheckTable) {
  struct Case {
    std::string_view text;
    bool plain;
  };
  const Case cases[] = {
      {"https://pbs.twimg.com/profile_images/1/a_normal.jpg", true},
      {"https://t.co/AbC123", true},
      {"https://h", true},
      {"https://h?", true},
      {"https://h#", true},
      {"https://h/a?b?c#d?e/f", true},
      {"https://h/a#b#c", false},
      {"https://h##", false},
      {"https://h/a%20b", false},
      {"https://h%41/", false},
      {"https://h:80/", false},
      {"https://u@h/", false},
      {"https://h_h/", false},
      {"https://", false},
      {"https:///a", false},
      {"https:/h", false},
      {"9a://h", false},
      {"a://h", true},
      {"//h/p", false},
      {"/", true},
      {"//", false},
      {"/a//b", true},
      {"a:b", false},
      {"", false},
      // 15, 16, 17, 31, 32 and 33 bytes, the last one refused or not.
      {"https://h/abcde", true},
      {"https://h/abcdef", true},
      {"https://h/abcdef\"", false},
      {"https://h/abcdefghijklmnopqrstu", true},
      {"https://h/abcdefghijklmnopqrstu|", false},
      {"https://h/abcdefghijklmnopqrstuv%", false},
      {"https://host.example.org.example/", true},
      {"https://host.example.org.exampl_/", false},
      {"abcdefghijklmno/", true},
      {"abcdefghijklmnop/qrstuvwxyz01234^", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isPlainlyValidWebAddress(c.text), c.plain);
    // The reference is held to the same answers written by hand; otherwise it and the quick check
    // could share a mistake and still agree in the byte-by-byte test.
    EXPECT_EQ(plainlyValidByReference(c.text), c.plain);
  }
}

}  // namespace
}  // namespace tessary
