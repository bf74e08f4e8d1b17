// Writing records as compact JSON text with RapidJSON's Writer. Every Writer call is
// checked and non-finite numbers are refused, so a failed write never leaves broken JSON
// unnoticed; the failure names the key being written.
//
//   JsonOutput out(writer);
//   out.startObject().key("w").number(1200.0f).endObject();
//   if (!out.ok()) return std::unexpected(out.error());
//
// One JsonOutput per writer and thread.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tessary {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

struct EncodeError {
  std::string path;  // the key being written when it failed
  std::string detail;

  EncodeError& within(std::string_view key);
  std::string message() const;
};

using Encoded = std::expected<void, EncodeError>;

// A checking front for JsonWriter. After the first failure every call does nothing and
// ok() stays false.
class JsonOutput {
 public:
  explicit JsonOutput(JsonWriter& writer) : writer_(&writer) {}

  JsonOutput& startObject();
  JsonOutput& endObject();
  JsonOutput& startArray();
  JsonOutput& endArray();
  JsonOutput& key(std::string_view name);
  JsonOutput& string(std::string_view value);
  JsonOutput& boolean(bool value);
  JsonOutput& integer(std::int64_t value);
  // Shortest text that reads back as the same value ("675", "1.5"); non-finite fails.
  JsonOutput& number(double value);
  JsonOutput& number(float value);
  JsonOutput& null();
  // Passes on a nested writer's result (named under the current key).
  JsonOutput& nested(const Encoded& result);

  bool ok() const { return ok_; }
  const EncodeError& error() const { return error_; }
  Encoded result() const;
  JsonWriter& writer() { return *writer_; }

 private:
  JsonOutput& check(bool written, std::string_view what);
  template <class Number>
  JsonOutput& shortestNumber(Number value);

  JsonWriter* writer_;
  bool ok_ = true;
  std::string currentKey_;
  EncodeError error_;
};

}  // namespace tessary
