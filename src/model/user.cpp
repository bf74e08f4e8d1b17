#include "model/user.h"

#include "model/try.h"

namespace tessary {

Decoded<User> readUser(JsonElement value, const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  User user;
  TESSARY_TRY(user.id, object->requiredString("id_str"));
  TESSARY_TRY(user.name, object->requiredString("name"));
  TESSARY_TRY(user.username, object->requiredString("screen_name"));
  TESSARY_TRY(user.description, object->requiredString("description"));
  TESSARY_TRY(user.picture, object->requiredWebAddress("profile_image_url_https"));
  TESSARY_TRY(user.location, object->requiredString("location"));
  TESSARY_TRY(user.createdAt, object->requiredString("created_at"));
  TESSARY_TRY(user.isVerified, object->requiredBool("verified"));
  user.banner = object->lenientWebAddress("profile_banner_url");
  TESSARY_TRY(user.followers, object->requiredCount("followers_count"));
  TESSARY_TRY(user.followings, object->requiredCount("friends_count"));
  user.isFollowing = object->lenientBool("following").value_or(false);
  user.isBeingFollowed = object->lenientBool("followed_by").value_or(false);
  return user;
}

Encoded writeUser(JsonWriter& writer, const User& user) {
  JsonOutput out(writer);
  out.startObject();
  out.key("id_str").string(user.id);
  out.key("name").string(user.name);
  out.key("screen_name").string(user.username);
  out.key("description").string(user.description);
  out.key("profile_image_url_https").string(user.picture);
  out.key("location").string(user.location);
  out.key("created_at").string(user.createdAt);
  out.key("verified").boolean(user.isVerified);
  if (user.banner)
    out.key("profile_banner_url").string(*user.banner);
  out.key("followers_count").integer(user.followers);
  out.key("friends_count").integer(user.followings);
  out.key("followed_by").boolean(user.isBeingFollowed);
  out.key("following").boolean(user.isFollowing);
  out.endObject();
  return out.result();
}

}  // namespace tessary
