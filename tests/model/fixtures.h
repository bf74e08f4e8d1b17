// Small JSON fixtures for the record tests: a minimal valid user, tweet and list, and a
// helper that edits one key of a fixture (by dotted path) before it is read.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/json_reader.h"

namespace tessary::testing {

// Must stay defined above the tweet and list fixtures, which splice this text in while they are
// initialised; inline variables are initialised in their order of definition.
inline const std::string kUserJSON = R"({
  "id_str": "12", "name": "Jack", "screen_name": "jack", "description": "just setting up",
  "profile_image_url_https": "https://pbs.twimg.com/profile_images/1/a_normal.jpg",
  "location": "Here", "created_at": "Tue Mar 21 20:50:14 +0000 2006", "verified": true,
  "profile_banner_url": "https://pbs.twimg.com/profile_banners/12/1",
  "followers_count": 100, "friends_count": 50, "following": true, "followed_by": false,
  "statuses_count": 9})";

// Other tests edit this text by searching for exact pieces such as "favorite_count": 7, so key
// order and spacing matter as well as the values.
inline const std::string kTweetJSON = R"({
  "id_str": "20", "id": 20, "text": "short", "full_text": "Tom &amp; Jerry &lt;3",
  "user": )" + kUserJSON + R"(,
  "possibly_sensitive": true, "favorite_count": 7, "retweet_count": 3,
  "favorited": false, "retweeted": true, "created_at": "Wed Oct 10 20:19:24 +0000 2018",
  "source": "<a href=\"https://x.example\">Client</a>", "lang": "fr",
  "quoted_status_id_str": "19", "in_reply_to_status_id_str": "18",
  "in_reply_to_screen_name": "bob",
  "quoted_status_permalink": {"url": "https://t.co/q", "expanded": "https://twitter.com/a/status/19",
                              "display": "twitter.com/a/status/19"},
  "entities": {"urls": [{"url": "https://t.co/x", "display_url": "example.com/x",
                         "expanded_url": "https://example.com/x"}]}})";

// The fractional subscriber_count would show up a reader that cut counts down to whole numbers.
inline const std::string kListJSON = R"({
  "id_str": "5", "user": )" + kUserJSON +
                                     R"(, "created_at": "Wed Oct 10 20:19:24 +0000 2018",
  "slug": "friends", "mode": "private", "following": true, "full_name": "@jack/friends",
  "name": "Friends", "member_count": 3, "uri": "/jack/lists/friends", "subscriber_count": 2.5,
  "description": "my friends"})";

// Returns `json` with the value at `path` ("a.b.c") replaced by the JSON `value`, or removed
// when `value` is nothing. Intermediate objects must exist.
inline std::string edited(const std::string& json, std::string_view path,
                          std::optional<std::string_view> value) {
  rapidjson::Document document;
  document.Parse(json.c_str());
  if (document.HasParseError())
    throw std::runtime_error("fixture is not JSON");
  rapidjson::Value* object = &document;
  std::string_view rest = path;
  // Each round takes one key off the path. For "user.verified" the first round steps into user,
  // and the second finds no dot, so it edits verified there and stops.
  while (true) {
    auto dot = rest.find('.');
    std::string key(rest.substr(0, dot));
    if (dot == std::string_view::npos) {
      // Removing first keeps the key from appearing twice. RapidJSON fills the gap with the
      // object's last member, so an edit changes key order and the new value ends up last. If the
      // key is absent nothing is removed, so an edit can also add a key.
      object->RemoveMember(key.c_str());
      if (value) {
        rapidjson::Document parsed(&document.GetAllocator());
        parsed.Parse(value->data(), value->size());
        if (parsed.HasParseError())
          throw std::runtime_error("edit value is not JSON");
        // Passing the allocator copies the key text into the document, since the local string is
        // gone before the document is written out.
        rapidjson::Value name(key.c_str(), document.GetAllocator());
        object->AddMember(name, rapidjson::Value(parsed, document.GetAllocator()),
                          document.GetAllocator());
      }
      break;
    }
    object = &(*object)[key.c_str()];
    rest = rest.substr(dot + 1);
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return buffer.GetString();
}

// The value is JSON text, so a string brings its own quotes, as in R"("yesterday")". Passing
// "null" leaves the key present with a JSON null, unlike removing it.
inline std::string with(const std::string& json, std::string_view path, std::string_view value) {
  return edited(json, path, value);
}

inline std::string without(const std::string& json, std::string_view path) {
  return edited(json, path, std::nullopt);
}

// Parses `json` and reads it with `read`; the parser lives as long as this object.
struct Parsed {
  // simdjson elements point into their parser's memory, so root is valid only while this parser
  // lives and parses nothing else.
  simdjson::dom::parser parser;
  JsonElement root;

  explicit Parsed(std::string_view json) {
    auto parsed = parseJson(parser, json);
    if (!parsed)
      throw std::runtime_error("test JSON does not parse: " + parsed.error().message());
    root = *parsed;
  }
};

// The parsed tree is destroyed on return, so what the reader returns must own its data and keep no
// JsonElement.
template <class Read>
auto readJSON(std::string_view json, Read read,
              const ReadContext& context = ReadContext::apiReply())
    -> decltype(read(std::declval<JsonElement>(), context)) {
  Parsed parsed(json);
  return read(parsed.root, context);
}

// A failed write throws with the writer's message, so a caller never compares half-written text.
template <class Write, class T>
std::string writeJSON(Write write, const T& value) {
  JsonTextBuffer buffer;
  JsonWriter writer(buffer);
  auto written = write(writer, value);
  if (!written)
    throw std::runtime_error("write failed: " + written.error().message());
  return buffer.GetString();
}

}  // namespace tessary::testing
