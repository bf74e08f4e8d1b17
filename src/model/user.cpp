/*
 * Turns a JSON user object into a User and back again under the same keys. readUser passes its
 * input to one template, which fills a local User through a table of keys and returns it, or the
 * first failure that readFields reports. writeUser sends the fields through one JsonOutput and
 * returns its result. Neither keeps state between calls.
 */
#include "model/user.h"

#include "model/field_reading.h"

namespace tessary {

namespace {

template <class Value>
Decoded<User> readUserFrom(Value value, const ReadContext& context) {
  // The position of a key is its case number below, so a key cannot be moved or inserted without
  // renumbering the switch and the list in steps(). That list holds the keys read with a required
  // reader: all but the banner and the two follow flags.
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
        // A banner that cannot be read leaves the optional empty and the user is kept, whereas the
        // picture in step 4 can fail the whole read.
        user.banner = lenientWebAddress(field, context);
        return;
      case 9:
        return fail.at(step, requiredCount(field, key, user.followers));
      case 10:
        return fail.at(step, requiredCount(field, key, user.followings));
      case 11:
        // No usable value counts as not following; the same goes for "followed_by" in the default
        // case, step 12.
        user.isFollowing = lenientBool(field).value_or(false);
        return;
      default:
        user.isBeingFollowed = lenientBool(field).value_or(false);
        return;
    }
  });
  // The half-filled user is dropped here, so a caller gets either a complete read or the failure.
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
  JsonFields fields(out);
  // The keys must match the table in readUserFrom, or a cached user would not read back the same.
  fields.string<"id_str">(user.id)
      .string<"name">(user.name)
      .string<"screen_name">(user.username)
      .string<"description">(user.description)
      .string<"profile_image_url_https">(user.picture)
      .string<"location">(user.location)
      .string<"created_at">(user.createdAt)
      .boolean<"verified">(user.isVerified)
      .optionalString<"profile_banner_url">(user.banner)
      .integer<"followers_count">(user.followers)
      .integer<"friends_count">(user.followings)
      .boolean<"followed_by">(user.isBeingFollowed)
      .boolean<"following">(user.isFollowing);
  fields.end();
  out.endObject();
  return out.result();
}

}  // namespace tessary
