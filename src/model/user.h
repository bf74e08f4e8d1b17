// One Twitter account: a tweet's author, a list's owner, the signed-in account. A plain
// value, made only by reading the API's user object or its own cache form.
//
//   Decoded<User> user = readUser(element, ReadContext::apiReply());
//
// Values are copied freely; reading and writing are pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_writer.h"
#include "model/json_reader.h"

namespace tessary {

struct User {
  std::string id;
  std::string name;
  std::string username;
  std::string picture;                // web address
  std::optional<std::string> banner;  // web address
  std::string description;
  std::string location;
  std::string createdAt;  // the API's text, never parsed
  bool isVerified = false;
  std::int64_t followers = 0;
  std::int64_t followings = 0;
  bool isFollowing = false;
  bool isBeingFollowed = false;

  bool operator==(const User&) const = default;
};

// A user object, from text, a tree or a forward pass (JsonInput).
Decoded<User> readUser(JsonInput input, const ReadContext& context);
// The cache form: the API's keys; "profile_banner_url" left out when absent.
Encoded writeUser(JsonWriter& writer, const User& user);

}  // namespace tessary
