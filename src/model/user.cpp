/*
 * Converts between a user object in JSON and a User. Reading hands whichever input form arrives to
 * one template, where a key table drives a switch and each case fills one member; ten fields can
 * fail the read, while three fall back quietly. Writing emits the same thirteen keys, so the cache
 * form goes back through the same reader.
 */
#include "model/user.h"

#include "model/field_reading.h"

namespace tessary {

namespace {

template <class Value>
Decoded<User> readUserFrom(Value value, const ReadContext& context) {
  // A key's position here is its step number in the switch below, so the two must change together.
  // The steps listed after the keys are exactly those whose cases can report a failure; 8, 11 and
  // 12 are left out.
  static constexpr FieldTable<13> kTable{
      {"id_str", "name", "screen_name", "description", "profile_image_url_https", "location",
       "created_at", "verified", "profile_banner_url", "followers_count", "friends_count",
       "following", "followed_by"},
      steps({0, 1, 2, 3, 4, 5, 6, 7, 9, 10})};
  User user;
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure& fail) {
    const std::string_view key = kTable.keys[static_cast<std::size_t>(step)];
    switch (step) {
      case 0:
        return fail.at(step, requiredString(field, key, context, user.id));
      case 1:
        return fail.at(step, requiredString(field, key, context, user.name));
      case 2:
        return fail.at(step, requiredString(field, key, context, user.username));
      case 3:
        return fail.at(step, requiredString(field, key, context, user.description));
      case 4:
        return fail.at(step, requiredWebAddress(field, key, context, user.picture));
      case 5:
        return fail.at(step, requiredString(field, key, context, user.location));
      case 6:
        return fail.at(step, requiredString(field, key, context, user.createdAt));
      case 7:
        return fail.at(step, requiredBool(field, key, user.isVerified));
      case 8:
        // Assigned without fail.at, so an unusable banner costs only the banner and not the whole
        // user.
        user.banner = lenientWebAddress(field, context);
        return;
      case 9:
        return fail.at(step, requiredCount(field, key, user.followers));
      case 10:
        return fail.at(step, requiredCount(field, key, user.followings));
      case 11:
        user.isFollowing = lenientBool(field).value_or(false);
        return;
      // Stands for step 12, "followed_by". A key added to the table without its own case would
      // land here and overwrite this flag.
      default:
        user.isBeingFollowed = lenientBool(field).value_or(false);
        return;
    }
  });
  // The partly filled user is dropped; callers get a complete User or the failure.
  if (failure)
    return std::unexpected(std::move(*failure));
  return user;
}

}  // namespace

Decoded<User> readUser(JsonInput input, const ReadContext& context) {
  return input.read<User>([&](auto& value) { return readUserFrom(value, context); });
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
  // Reading has no failure path for this key, so its absence does not spoil the cached user.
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
