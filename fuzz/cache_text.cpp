// Text in the cache form reads back equal: any valid UTF-8 as a tweet's text and its
// author's name and description survives a write and a read of the cache form unchanged
// (ampersands, references, quotes, control characters, carriage returns included). Invalid
// UTF-8 never reaches a record (replies are validated when parsed), so it is skipped.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "model/records.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!simdjson::validate_utf8(text.data(), text.size()))
    return 0;

  auto tweet = std::make_shared<Tweet>();
  tweet->text = std::string(text);
  User author;
  author.id = "1";
  author.name = std::string(text);
  author.username = "fuzz";
  author.picture = "https://pbs.twimg.com/profile_images/1/a_normal.png";
  author.description = std::string(text);
  tweet->user = author;
  tweet->source = std::string(text);
  const std::vector<TweetPtr> tweets{tweet};

  auto written = writeTweets(tweets);
  FUZZ_CHECK(written.has_value(), "valid UTF-8 text could not be written");
  auto again = readTweets(*written, ReadContext::cacheFile(fuzz::fuzzClock()));
  FUZZ_CHECK(again.has_value(), again ? std::string() : again.error().message());
  FUZZ_CHECK(again->size() == 1, "tweet count changed");
  const Tweet& back = *again->front();
  FUZZ_CHECK(back.text == text, "tweet text changed");
  FUZZ_CHECK(back.source == text, "tweet source changed");
  FUZZ_CHECK(back.user.has_value() && *back.user == author, "author changed");
  return 0;
}
