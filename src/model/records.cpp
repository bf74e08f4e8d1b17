/*
 * Reads and writes whole collections by applying the single-record readers and writers to each
 * element. Every reader opens its input through JsonInput::read and then takes either a bare array
 * (readArrayValue) or, in readLists, the array under a "lists" key. Writing runs the other way:
 * the text functions wrap an array or user writer in writeText, and the array writers share
 * writeArray, which adds the element's index to a failure. No state is kept here between calls.
 */
#include "model/records.h"

#include <type_traits>

#include "model/field_reading.h"
#include "model/twitter_date.h"

namespace tessary {

namespace {

template <class Write>
std::expected<std::string, EncodeError> writeText(Write write) {
  // Lives until writeJsonText has returned, so one batch spans all the records the callback
  // writes.
  const ZoneOffsetBatch zoneOffsets;
  return writeJsonText(std::move(write));
}

// The root array of a reply (or the array under a cache key).
template <class T, class Value, class Read>
Decoded<std::vector<T>> readArrayValue(Value& value, const ReadContext& context, Read read) {
  if (value.kind() != JsonKind::array) {
    const bool isNull = value.kind() == JsonKind::null;
    // A forward pass checks the grammar of a value only when it is read or skipped, so a root of
    // the wrong kind is still passed over before the error is returned. A root of null gives the
    // reason null; {"a":1} gives wrongKind.
    value.skip();
    return std::unexpected(
        DecodeError{isNull ? DecodeError::Reason::null : DecodeError::Reason::wrongKind, "",
                    "expected an array"});
  }
  return readElements<T>(value, context, read);
}

// Stops at the first item that fails and puts its zero-based index on the error: if the third item
// fails, "[2]" is added. The array is then still open in the writer, so its text is of no use
// after an error. An empty vector gives "[]".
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

// The three readers below are generic lambdas because an element may be a DomValue or a
// StreamValue; either one converts to the JsonInput that the record reader takes.
constexpr auto kReadTweet = [](auto& value, const ReadContext& context) {
  return readTweet(value, context);
};
constexpr auto kReadList = [](auto& value, const ReadContext& context) {
  return readList(value, context);
};
constexpr auto kReadUser = [](auto& value, const ReadContext& context) {
  return readUser(value, context);
};

}  // namespace

Decoded<std::vector<TweetPtr>> readTweets(JsonInput input, const ReadContext& context) {
  return input.read<std::vector<TweetPtr>>(
      [&](auto& value) { return readArrayValue<TweetPtr>(value, context, kReadTweet); });
}

Decoded<std::vector<ListPtr>> readListArray(JsonInput input, const ReadContext& context) {
  return input.read<std::vector<ListPtr>>(
      [&](auto& value) { return readArrayValue<ListPtr>(value, context, kReadList); });
}

Decoded<std::vector<User>> readUserArray(JsonInput input, const ReadContext& context) {
  return input.read<std::vector<User>>(
      [&](auto& value) { return readArrayValue<User>(value, context, kReadUser); });
}

Decoded<std::vector<ListPtr>> readLists(JsonInput input, const ReadContext& context) {
  // The return type is spelled out because the body returns both an unexpected and a plain vector,
  // from which no single type could be deduced.
  return input.read<std::vector<ListPtr>>([&](auto& root) -> Decoded<std::vector<ListPtr>> {
    using Value = std::remove_reference_t<decltype(root)>;
    static constexpr FieldTable<1> kTable{{"lists"}, steps({0})};
    std::vector<ListPtr> lists;
    auto failure = readFields(root, kTable, [&](int step, Value& field, FieldFailure& fail) {
      fail.at(step, requiredArray<ListPtr>(field, "lists", context, lists, kReadList));
    });
    if (failure)
      return std::unexpected(std::move(*failure));
    return lists;
  });
}

Encoded writeTweetArray(JsonWriter& writer, const std::vector<TweetPtr>& tweets) {
  return writeArray(writer, tweets, [](JsonWriter& w, const TweetPtr& tweet) -> Encoded {
    // Checked before the dereference below; the error starts with an empty path, and writeArray
    // adds the index of the empty handle.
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

// Gives a bare array, which readListArray takes back; readLists expects the object form with a
// "lists" key.
std::expected<std::string, EncodeError> writeLists(const std::vector<ListPtr>& lists) {
  return writeText([&](JsonWriter& writer) { return writeListArray(writer, lists); });
}

std::expected<std::string, EncodeError> writeUserText(const User& user) {
  return writeText([&](JsonWriter& writer) { return writeUser(writer, user); });
}

}  // namespace tessary
