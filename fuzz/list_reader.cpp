// An owned-lists reply ({"lists": [...]}) read as the client reads it; when it reads, its
// cache form (a bare array) must read back and write the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "model/records.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto lists = readLists(body, ReadContext::apiReply(fuzz::fuzzClock()));
  if (!lists)
    return 0;
  auto written = writeLists(*lists);
  if (!written)
    return 0;
  simdjson::dom::parser parser;
  auto root = parseJson(parser, *written);
  FUZZ_CHECK(root.has_value(), "cache form is not JSON");
  const auto context = ReadContext::cacheFile(fuzz::fuzzClock());
  auto again = readListArray(*root, context);
  FUZZ_CHECK(again.has_value(), again ? std::string() : again.error().message());
  FUZZ_CHECK(again->size() == lists->size(), "list count changed");
  for (std::size_t i = 0; i < lists->size(); ++i)
    FUZZ_CHECK((*again)[i]->user == (*lists)[i]->user, "list owner changed");
  auto rewritten = writeLists(*again);
  FUZZ_CHECK(rewritten.has_value(), "cache form read back but could not be written");
  FUZZ_CHECK(*rewritten == *written, "second write differs from the first");
  return 0;
}
