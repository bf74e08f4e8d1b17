/*
 * Turns one list object into a shared List and writes a List back under the same eleven keys, so
 * what writeList gives holds every key the reader's table names. Reading goes from readList
 * through JsonInput to readListFrom, where readFields calls the switch with a step number that
 * stands for the key. The List is filled in place and can no longer be changed through the pointer
 * to const that is returned. The user object inside it is left to readUser and writeUser.
 */
#include "model/list.h"

#include "model/field_reading.h"
#include "model/twitter_date.h"

namespace tessary {

namespace {

template <class Value>
Decoded<ListPtr> readListFrom(Value value, const ReadContext& context) {
  // A key's position here is its case number below: "slug" is entry 3 and is read by case 3, so
  // inserting or moving a key shifts the cases too. The default case takes the last entry, 10.
  static constexpr FieldTable<11> kTable{
      {"id_str", "user", "created_at", "slug", "mode", "following", "full_name", "name",
       "member_count", "uri", "subscriber_count"},
      steps({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})};
  auto list = std::make_shared<List>();
  // Tells a string that is no date from a real failure: such text leaves this false and the list
  // is still read, while a value requiredString refuses is reported as a failure.
  bool createdAtParsed = false;
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure& fail) {
    const std::string_view key = kTable.keys[static_cast<std::size_t>(step)];
    switch (step) {
      case 0:
        return fail.at(step, requiredString(field, key, context, list->id));
      case 1:
        return fail.at(
            step, requiredRecord(field, key, context, list->user,
                                 [](Value& v, const ReadContext& c) { return readUser(v, c); }));
      case 2: {
        std::string text;
        if (auto error = requiredString(field, key, context, text))
          return fail.at(step, std::move(*error));
        if (auto parsed = parseTwitterDate(text)) {
          list->createdAt = *parsed;
          createdAtParsed = true;
        }
        return;
      }
      case 3:
        return fail.at(step, requiredString(field, key, context, list->slug));
      case 4:
        return fail.at(step, requiredString(field, key, context, list->mode));
      case 5:
        return fail.at(step, requiredBool(field, key, list->following));
      case 6:
        return fail.at(step, requiredString(field, key, context, list->fullName));
      case 7:
        return fail.at(step, requiredString(field, key, context, list->name));
      case 8:
        return fail.at(step, requiredNumber(field, key, list->memberCount));
      case 9:
        return fail.at(step, requiredString(field, key, context, list->uri));
      default:
        return fail.at(step, requiredNumber(field, key, list->subscriberCount));
    }
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  if (!createdAtParsed)
    list->createdAt = context.clock();  // a "created_at" that does not parse
  return ListPtr(std::move(list));
}

}  // namespace

Decoded<ListPtr> readList(JsonInput input, const ReadContext& context) {
  return input.read<ListPtr>([&](auto& value) { return readListFrom(value, context); });
}

Encoded writeList(JsonWriter& writer, const List& list) {
  JsonOutput out(writer);
  out.startObject();
  out.key("id_str").string(list.id);
  TwitterDateText date;
  out.key("created_at").string(formatTwitterDate(list.createdAt, date));
  // writeUser writes to the same writer straight after the key, so its object becomes the value of
  // "user"; nested() only takes over its result.
  out.key("user").nested(writeUser(writer, list.user));
  out.key("slug").string(list.slug);
  out.key("mode").string(list.mode);
  out.key("following").boolean(list.following);
  out.key("full_name").string(list.fullName);
  out.key("name").string(list.name);
  out.key("member_count").number(list.memberCount);
  out.key("uri").string(list.uri);
  out.key("subscriber_count").number(list.subscriberCount);
  out.endObject();
  return out.result();
}

}  // namespace tessary
