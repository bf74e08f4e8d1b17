// The client label under a tweet, cut out of the `source` anchor: never a crash, never a ">"
// (the label ends at the anchor's next one), always shorter than its source.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "widget/tweet_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const auto label = tessary::sourceLabel(source);
  if (!label)
    return 0;
  FUZZ_CHECK(label->find('>') == std::string::npos, *label);
  FUZZ_CHECK(label->size() < size, "label not shorter than its source");
  return 0;
}
