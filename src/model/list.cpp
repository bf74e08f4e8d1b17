#include "model/list.h"

#include "model/try.h"
#include "model/twitter_date.h"

namespace tessary {

Decoded<ListPtr> readList(JsonElement value, const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  auto list = std::make_shared<List>();
  TESSARY_TRY(list->id, object->requiredString("id_str"));
  TESSARY_TRY(list->user,
              object->requiredRecord("user", [](JsonElement element, const ReadContext& nested) {
                return readUser(element, nested);
              }));
  std::string createdAt;
  TESSARY_TRY(createdAt, object->requiredString("created_at"));
  list->createdAt = parseTwitterDate(createdAt).value_or(context.clock());
  TESSARY_TRY(list->slug, object->requiredString("slug"));
  TESSARY_TRY(list->mode, object->requiredString("mode"));
  TESSARY_TRY(list->following, object->requiredBool("following"));
  TESSARY_TRY(list->fullName, object->requiredString("full_name"));
  TESSARY_TRY(list->name, object->requiredString("name"));
  TESSARY_TRY(list->memberCount, object->requiredNumber("member_count"));
  TESSARY_TRY(list->uri, object->requiredString("uri"));
  TESSARY_TRY(list->subscriberCount, object->requiredNumber("subscriber_count"));
  return ListPtr(std::move(list));
}

Encoded writeList(JsonWriter& writer, const List& list) {
  JsonOutput out(writer);
  out.startObject();
  out.key("id_str").string(list.id);
  out.key("created_at").string(formatTwitterDate(list.createdAt));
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
