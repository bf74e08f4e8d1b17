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

#include "base/files.h"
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

// The most bytes a reply given to the developer commands may hold: a 200-status home
// timeline is under 1 MB, so 16 MB is far beyond any real reply, while the read of the
// densest text of that size (every byte a bracket or comma) stays under 200 MB.
inline constexpr ReadBound kApiReplyBound{"an API reply", 16u << 20};

// One reader per reply form, each from text, a tree or a forward pass (JsonInput); one user
// object is readUser (model/user.h).
// A JSON array of status objects; one failing tweet fails the whole reply.
Decoded<std::vector<TweetPtr>> readTweets(JsonInput input, const ReadContext& context);
// An object whose "lists" member is the array of list objects.
Decoded<std::vector<ListPtr>> readLists(JsonInput input, const ReadContext& context);
// A JSON array of list objects (the cache form).
Decoded<std::vector<ListPtr>> readListArray(JsonInput input, const ReadContext& context);
// A JSON array of user objects (the cache form).
Decoded<std::vector<User>> readUserArray(JsonInput input, const ReadContext& context);

// Cache-form text: a JSON array for tweets and lists, one object for a user.
std::expected<std::string, EncodeError> writeTweets(const std::vector<TweetPtr>& tweets);
std::expected<std::string, EncodeError> writeLists(const std::vector<ListPtr>& lists);
std::expected<std::string, EncodeError> writeUserText(const User& user);

Encoded writeTweetArray(JsonWriter& writer, const std::vector<TweetPtr>& tweets);
Encoded writeListArray(JsonWriter& writer, const std::vector<ListPtr>& lists);
Encoded writeUserArray(JsonWriter& writer, const std::vector<User>& users);

}  // namespace tessary
