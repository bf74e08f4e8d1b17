// The one-pass reader of replies against the parsed tree on the same bytes: it refuses as
// not JSON exactly the texts the tree parser refuses, and where the tree parser accepts, both
// readers give the same records or name the same key. Numbers past the tree parser's range
// (which it refuses and the one-pass reader reads) are left out of the comparison.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "model/records.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto context = ReadContext::apiReply(fuzz::fuzzClock());
  auto streamed = readTweets(body, context);
  const bool streamedIsJSON = streamed || streamed.error().reason != DecodeError::Reason::notJSON;

  simdjson::dom::parser parser;
  auto root = parser.parse(body.data(), body.size(), true);
  if (root.error() == simdjson::NUMBER_ERROR)
    return 0;
  FUZZ_CHECK(streamedIsJSON == !root.error(),
             streamedIsJSON
                 ? "accepted a text the tree parser refuses"
                 : "refused a text the tree parser accepts: " + streamed.error().message());
  if (root.error())
    return 0;
  auto tree = readTweets(root.value_unsafe(), context);
  FUZZ_CHECK(tree.has_value() == streamed.has_value(), "the readers disagree on success");
  if (!tree) {
    FUZZ_CHECK(tree.error().message() == streamed.error().message(),
               tree.error().message() + " / " + streamed.error().message());
    return 0;
  }
  auto treeText = writeTweets(*tree);
  auto streamedText = writeTweets(*streamed);
  FUZZ_CHECK(treeText.has_value() == streamedText.has_value(), "one reading did not write");
  if (treeText)
    FUZZ_CHECK(*treeText == *streamedText, "the readers made different records");
  return 0;
}
