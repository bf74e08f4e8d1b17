/*
 * Serializes a JsonValue tree with RapidJSON: toJsonText sets up a buffer and a writer on it, and
 * write visits the tree depth first, emitting events that the writer turns into compact text.
 */
#include "widgetkit/json_value.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <type_traits>

namespace tessary::widgetkit {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void write(Writer& writer, const JsonValue& value) {
  std::visit(
      [&writer](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::nullptr_t>) {
          writer.Null();
        } else if constexpr (std::is_same_v<Held, bool>) {
          writer.Bool(held);
        } else if constexpr (std::is_same_v<Held, std::int64_t>) {
          // Integers have their own path, so values beyond 2^53, such as 9007199254740993, keep
          // every digit.
          writer.Int64(held);
        } else if constexpr (std::is_same_v<Held, double>) {
          // The writer would emit broken JSON for these.
          if (std::isfinite(held)) {
            writer.Double(held);
          } else {
            writer.Null();
          }
        } else if constexpr (std::is_same_v<Held, std::string>) {
          // The explicit length keeps a zero byte inside the text from ending it early.
          writer.String(held.data(), static_cast<rapidjson::SizeType>(held.size()));
        } else if constexpr (std::is_same_v<Held, JsonArray>) {
          writer.StartArray();
          for (const auto& element : held)
            write(writer, element);
          writer.EndArray();
        } else {
          // The writer does not check names for duplicates: two members named "a" with 1 and 2
          // give {"a":1,"a":2}.
          writer.StartObject();
          for (const auto& [name, member] : held) {
            writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
            write(writer, member);
          }
          writer.EndObject();
        }
      },
      value.storage());
}

}  // namespace

std::string toJsonText(const JsonValue& value) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  write(writer, value);
  // Copies the text out, because the buffer goes away on return.
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace tessary::widgetkit
