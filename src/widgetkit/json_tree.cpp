/*
 * Turns a JsonValue tree into text by a depth-first walk: toJsonText owns the output, and write
 * sends each node to it, calling itself for array elements and object members. Recursion goes as
 * deep as the value is nested.
 */
#include "widgetkit/json_tree.h"

#include <cmath>
#include <type_traits>

#include "base/json_writer.h"

namespace tessary::widgetkit {
namespace {

void write(JsonOutput& out, const JsonValue& value) {
  // The branches are chosen at compile time, one instance per type in Storage, so each calls only
  // what its held type supports.
  std::visit(
      [&out](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::nullptr_t>) {
          out.null();
        } else if constexpr (std::is_same_v<Held, bool>) {
          out.boolean(held);
        } else if constexpr (std::is_same_v<Held, std::int64_t>) {
          out.integer(held);
        } else if constexpr (std::is_same_v<Held, double>) {
          // Non-finite numbers have no JSON form; a whole number keeps its ".0".
          if (std::isfinite(held)) {
            out.real(held);
          } else {
            out.null();
          }
        } else if constexpr (std::is_same_v<Held, std::string>) {
          out.string(held);
        } else if constexpr (std::is_same_v<Held, JsonArray>) {
          out.startArray();
          for (const auto& element : held)
            write(out, element);
          out.endArray();
        } else {
          // Only JsonObject is left here. Members go out in vector order, and a name that occurs
          // twice is passed on twice.
          out.startObject();
          for (const auto& [name, member] : held) {
            out.key(name);
            write(out, member);
          }
          out.endObject();
        }
      },
      value.storage());
}

}  // namespace

std::string toJsonText(const JsonValue& value) {
  JsonText json;
  write(json.out(), value);
  return json.text();
}

}  // namespace tessary::widgetkit
