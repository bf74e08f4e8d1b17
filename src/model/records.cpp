#include "model/records.h"

namespace tessary {

namespace {

// The DOM of a large reply holds its parser's memory (megabytes for a 200-status reply), so
// each call parses with a parser of its own that is released on return.
template <class T, class Read>
Decoded<T> parseAndRead(std::string_view json, const ReadOptions& options, Read read) {
  simdjson::dom::parser parser;
  auto root = parseJson(parser, json);
  if (!root)
    return std::unexpected(std::move(root.error()));
  return read(*root, options);
}

template <class Write>
std::expected<std::string, EncodeError> writeText(Write write) {
  JsonTextBuffer buffer;
  JsonWriter writer(buffer);
  auto written = write(writer);
  if (!written)
    return std::unexpected(std::move(written.error()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

template <class T, class Read>
Decoded<std::vector<T>> readArrayValue(JsonElement value, const ReadContext& context, Read read) {
  JsonArray array;
  if (value.get(array)) {
    return std::unexpected(
        DecodeError{value.is_null() ? DecodeError::Reason::null : DecodeError::Reason::wrongKind,
                    "", "expected an array"});
  }
  return readArrayElements<T>(array, context, read);
}

template <class T, class Write>
Encoded writeArray(JsonWriter& writer, const std::vector<T>& items, Write write) {
  JsonOutput out(writer);
  out.startArray();
  std::size_t index = 0;
  for (const auto& item : items) {
    auto written = write(writer, item);
    if (!written) {
      return std::unexpected(std::move(written.error().within("[" + std::to_string(index) + "]")));
    }
    ++index;
  }
  out.endArray();
  return out.result();
}

Decoded<User> readUserElement(JsonElement value, const ReadContext& context) {
  return readUser(value, context);
}

}  // namespace

Decoded<std::vector<TweetPtr>> readTweetArray(JsonElement value, const ReadContext& context) {
  return readArrayValue<TweetPtr>(value, context, readTweet);
}

Decoded<std::vector<ListPtr>> readListArray(JsonElement value, const ReadContext& context) {
  return readArrayValue<ListPtr>(value, context, readList);
}

Decoded<std::vector<User>> readUserArray(JsonElement value, const ReadContext& context) {
  return readArrayValue<User>(value, context, readUserElement);
}

Decoded<std::vector<TweetPtr>> readTweets(std::string_view json, const ReadOptions& options) {
  return parseAndRead<std::vector<TweetPtr>>(json, options, readTweetArray);
}

Decoded<std::vector<ListPtr>> readLists(std::string_view json, const ReadOptions& options) {
  return parseAndRead<std::vector<ListPtr>>(
      json, options,
      [](JsonElement root, const ReadContext& context) -> Decoded<std::vector<ListPtr>> {
        auto object = JsonObjectReader::from(root, context);
        if (!object)
          return std::unexpected(std::move(object.error()));
        auto lists = object->requiredArray("lists");
        if (!lists)
          return std::unexpected(std::move(lists.error()));
        auto read = readArrayElements<ListPtr>(*lists, context, readList);
        if (!read)
          return std::unexpected(std::move(read.error().within("lists")));
        return read;
      });
}

Decoded<User> readUser(std::string_view json, const ReadOptions& options) {
  return parseAndRead<User>(json, options, readUserElement);
}

Encoded writeTweetArray(JsonWriter& writer, const std::vector<TweetPtr>& tweets) {
  return writeArray(writer, tweets, [](JsonWriter& w, const TweetPtr& tweet) -> Encoded {
    if (!tweet)
      return std::unexpected(EncodeError{"", "a tweet handle is empty"});
    return writeTweet(w, *tweet);
  });
}

Encoded writeListArray(JsonWriter& writer, const std::vector<ListPtr>& lists) {
  return writeArray(writer, lists, [](JsonWriter& w, const ListPtr& list) -> Encoded {
    if (!list)
      return std::unexpected(EncodeError{"", "a list handle is empty"});
    return writeList(w, *list);
  });
}

Encoded writeUserArray(JsonWriter& writer, const std::vector<User>& users) {
  return writeArray(writer, users,
                    [](JsonWriter& w, const User& user) { return writeUser(w, user); });
}

std::expected<std::string, EncodeError> writeTweets(const std::vector<TweetPtr>& tweets) {
  return writeText([&](JsonWriter& writer) { return writeTweetArray(writer, tweets); });
}

std::expected<std::string, EncodeError> writeLists(const std::vector<ListPtr>& lists) {
  return writeText([&](JsonWriter& writer) { return writeListArray(writer, lists); });
}

std::expected<std::string, EncodeError> writeUserText(const User& user) {
  return writeText([&](JsonWriter& writer) { return writeUser(writer, user); });
}

}  // namespace tessary
