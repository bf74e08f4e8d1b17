// A settings file's text as the settings loader takes it: the flat shape scan first, then the
// TOML parser only for text the scan lets through. Never a crash; a fault's line lies within
// the text.
#include <toml++/toml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "settings/settings.h"
#include "settings/toml_shape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto fault = tessary::findTomlShapeFault(
      text,
      {.keyParts = tessary::kSettingsKeyDepthBound, .nesting = tessary::kSettingsKeyDepthBound});
  if (fault) {
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    FUZZ_CHECK(fault->line >= 1 && fault->line <= lines, fault->reason);
    return 0;
  }
  try {
    auto table = toml::parse(text, std::string_view("widget.toml"));
    (void)table;
  } catch (const toml::parse_error&) {
  }
  return 0;
}
