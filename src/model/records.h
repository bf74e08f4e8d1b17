// Whole replies in and out: the entry points the service, the cache and the developer
// commands use. Reading makes one forward pass over the bytes with a parser of its own
// (nothing large stays alive after the call); writing gives cache-form text.
//
//   auto tweets = readTweets(body, ReadContext::apiReply());   // a JSON array of statuses
//   auto lists = readLists(body, ReadContext::apiReply());     // {"lists": [...]}
//   auto text = writeTweets(*tweets);                           // "[{...},...]"
//
// Thread-safe: every call is independent.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "model/json_reader.h"
#include "model/list.h"
#include "model/tweet.h"
#include "model/user.h"

namespace tessary {

// The deepest nesting of arrays and objects a reply may have. The cache file holds a reply's
// records three levels deeper ({"dict":[key,{"tweets":[...]}]}), and is read with that room.
inline constexpr std::size_t kMaxReplyDepth = simdjson::DEFAULT_MAX_DEPTH;
inline constexpr std::size_t kCacheFileLevels = 3;

// A JSON array of status objects; one failing tweet fails the whole reply.
Decoded<std::vector<TweetPtr>> readTweets(std::string_view json, const ReadOptions& options);
// An object whose "lists" member is the array of list objects.
Decoded<std::vector<ListPtr>> readLists(std::string_view json, const ReadOptions& options);
// One user object.
Decoded<User> readUser(std::string_view json, const ReadOptions& options);

// Same, from an already parsed value.
Decoded<std::vector<TweetPtr>> readTweetArray(JsonElement value, const ReadContext& context);
Decoded<std::vector<ListPtr>> readListArray(JsonElement value, const ReadContext& context);
Decoded<std::vector<User>> readUserArray(JsonElement value, const ReadContext& context);

// Same, over either JSON surface (model/json_value.h).
template <class Value>
Decoded<std::vector<TweetPtr>> readTweetArrayFrom(Value& value, const ReadContext& context);
template <class Value>
Decoded<std::vector<ListPtr>> readListArrayFrom(Value& value, const ReadContext& context);
template <class Value>
Decoded<std::vector<User>> readUserArrayFrom(Value& value, const ReadContext& context);

// Cache-form text: a JSON array for tweets and lists, one object for a user.
std::expected<std::string, EncodeError> writeTweets(const std::vector<TweetPtr>& tweets);
std::expected<std::string, EncodeError> writeLists(const std::vector<ListPtr>& lists);
std::expected<std::string, EncodeError> writeUserText(const User& user);

Encoded writeTweetArray(JsonWriter& writer, const std::vector<TweetPtr>& tweets);
Encoded writeListArray(JsonWriter& writer, const std::vector<ListPtr>& lists);
Encoded writeUserArray(JsonWriter& writer, const std::vector<User>& users);

}  // namespace tessary
