// A small JSON value for the files the host writes (manifest.json, current.json): built in
// memory, then written compactly in one go. Object members keep their insertion order.
//
//   JsonValue entry = JsonObject{{"tweet", "123"}, {"picture", nullptr}};
//   std::string text = toJsonText(entry);
//
// Plain values; no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tessary::widgetkit {

class JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

class JsonValue {
 public:
  using Storage =
      std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, JsonArray, JsonObject>;

  JsonValue() : storage_(nullptr) {}
  JsonValue(std::nullptr_t) : storage_(nullptr) {}
  JsonValue(bool value) : storage_(value) {}
  JsonValue(int value) : storage_(std::int64_t{value}) {}
  JsonValue(std::int64_t value) : storage_(value) {}
  JsonValue(double value) : storage_(value) {}
  JsonValue(std::string value) : storage_(std::move(value)) {}
  JsonValue(const char* value) : storage_(std::string(value)) {}
  JsonValue(JsonArray value) : storage_(std::move(value)) {}
  JsonValue(JsonObject value) : storage_(std::move(value)) {}

  const Storage& storage() const { return storage_; }

 private:
  Storage storage_;
};

// Compact JSON text through JsonOutput (base/json_writer.h). A double keeps its fraction
// ("20.0"); non-finite numbers are written as null.
std::string toJsonText(const JsonValue& value);

}  // namespace tessary::widgetkit
