#include "model/records.h"

#include <type_traits>

#include "model/field_reading.h"
#include "model/twitter_date.h"

namespace tessary {

namespace {

template <class Write>
std::expected<std::string, EncodeError> writeText(Write write) {
  const ZoneOffsetBatch zoneOffsets;
  JsonTextBuffer buffer;
  JsonWriter writer(buffer);
  auto written = write(writer);
  if (!written)
    return std::unexpected(std::move(written.error()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The root array of a reply (or the array under a cache key).
template <class T, class Value, class Read>
Decoded<std::vector<T>> readArrayValue(Value& value, const ReadContext& context, Read read) {
  if (value.kind() != JsonKind::array) {
    const bool isNull = value.kind() == JsonKind::null;
    value.skip();
    return std::unexpected(
        DecodeError{isNull ? DecodeError::Reason::null : DecodeError::Reason::wrongKind, "",
                    "expected an array"});
  }
  return readElements<T>(value, context, read);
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

constexpr auto kReadTweet = [](auto& value, const ReadContext& context) {
  return readTweetFrom(value, context);
};
constexpr auto kReadList = [](auto& value, const ReadContext& context) {
  return readListFrom(value, context);
};
constexpr auto kReadUser = [](auto& value, const ReadContext& context) {
  return readUserFrom(value, context);
};

}  // namespace

template <class Value>
Decoded<std::vector<TweetPtr>> readTweetArrayFrom(Value& value, const ReadContext& context) {
  return readArrayValue<TweetPtr>(value, context, kReadTweet);
}

template <class Value>
Decoded<std::vector<ListPtr>> readListArrayFrom(Value& value, const ReadContext& context) {
  return readArrayValue<ListPtr>(value, context, kReadList);
}

template <class Value>
Decoded<std::vector<User>> readUserArrayFrom(Value& value, const ReadContext& context) {
  return readArrayValue<User>(value, context, kReadUser);
}

template Decoded<std::vector<TweetPtr>> readTweetArrayFrom(DomValue&, const ReadContext&);
template Decoded<std::vector<TweetPtr>> readTweetArrayFrom(StreamValue&, const ReadContext&);
template Decoded<std::vector<ListPtr>> readListArrayFrom(DomValue&, const ReadContext&);
template Decoded<std::vector<ListPtr>> readListArrayFrom(StreamValue&, const ReadContext&);
template Decoded<std::vector<User>> readUserArrayFrom(DomValue&, const ReadContext&);
template Decoded<std::vector<User>> readUserArrayFrom(StreamValue&, const ReadContext&);

Decoded<std::vector<TweetPtr>> readTweetArray(JsonElement value, const ReadContext& context) {
  DomValue dom(value);
  return readTweetArrayFrom(dom, context);
}

Decoded<std::vector<ListPtr>> readListArray(JsonElement value, const ReadContext& context) {
  DomValue dom(value);
  return readListArrayFrom(dom, context);
}

Decoded<std::vector<User>> readUserArray(JsonElement value, const ReadContext& context) {
  DomValue dom(value);
  return readUserArrayFrom(dom, context);
}

Decoded<std::vector<TweetPtr>> readTweets(std::string_view json, const ReadOptions& options) {
  return readJsonText<std::vector<TweetPtr>>(
      json, kMaxReplyDepth, [&](auto& root) { return readTweetArrayFrom(root, options); });
}

Decoded<std::vector<ListPtr>> readLists(std::string_view json, const ReadOptions& options) {
  return readJsonText<std::vector<ListPtr>>(
      json, kMaxReplyDepth, [&](auto& root) -> Decoded<std::vector<ListPtr>> {
        using Value = std::remove_reference_t<decltype(root)>;
        static constexpr FieldTable<1> kTable{{"lists"}, steps({0})};
        std::vector<ListPtr> lists;
        auto failure = readFields(root, kTable, [&](int step, Value& field, FieldFailure& fail) {
          fail.at(step, requiredArray<ListPtr>(field, "lists", options, lists, kReadList));
        });
        if (failure)
          return std::unexpected(std::move(*failure));
        return lists;
      });
}

Decoded<User> readUser(std::string_view json, const ReadOptions& options) {
  return readJsonText<User>(json, kMaxReplyDepth,
                            [&](auto& root) { return readUserFrom(root, options); });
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
