#include "model/entities.h"

#include "model/try.h"

namespace tessary {

namespace {

// A lenient list: any unusable value, or any element that fails, gives an empty list.
template <class T, class Read>
std::vector<T> lenientList(const JsonObjectReader& object, std::string_view key, Read read) {
  auto value = object.find(key);
  JsonArray array;
  if (!value || value->get(array))
    return {};
  auto items = readArrayElements<T>(array, object.context(), read);
  if (!items)
    return {};
  return std::move(*items);
}

void writeOptionalString(JsonOutput& out, std::string_view key,
                         const std::optional<std::string>& value) {
  if (value)
    out.key(key).string(*value);
}

void writeOptionalFloat(JsonOutput& out, std::string_view key, const std::optional<float>& value) {
  if (value)
    out.key(key).number(*value);
}

}  // namespace

Decoded<Resolution> readResolution(JsonElement value, const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  return Resolution{object->lenientFloat("w"), object->lenientFloat("h")};
}

Decoded<Sizes> readSizes(JsonElement value, const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  Sizes sizes;
  TESSARY_TRY(sizes.large, object->optionalRecord("large", readResolution));
  return sizes;
}

Decoded<VideoVariants> readVideoVariants(JsonElement value, const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  return VideoVariants{object->lenientWebAddress("url"), object->lenientString("content_type"),
                       object->lenientFloat("bitrate")};
}

Decoded<VideoInfo> readVideoInfo(JsonElement value, const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  VideoInfo info;
  JsonArray ratio;
  TESSARY_TRY(ratio, object->requiredArray("apsectRatio"));
  auto readRatio = [](JsonElement element, const ReadContext&) -> Decoded<float> {
    double number = 0;
    if (element.is_number() && !element.get(number)) {
      if (auto narrowed = narrowToFloat(number))
        return *narrowed;
      return std::unexpected(
          DecodeError{DecodeError::Reason::invalidValue, "", "too large for a 32-bit float"});
    }
    return std::unexpected(
        DecodeError{element.is_null() ? DecodeError::Reason::null : DecodeError::Reason::wrongKind,
                    "", "expected a number"});
  };
  auto ratios = readArrayElements<float>(ratio, context, readRatio);
  if (!ratios)
    return std::unexpected(std::move(ratios.error().within("apsectRatio")));
  info.apsectRatio = std::move(*ratios);
  JsonArray variants;
  TESSARY_TRY(variants, object->requiredArray("variants"));
  auto readVariants = readArrayElements<VideoVariants>(variants, context, readVideoVariants);
  if (!readVariants)
    return std::unexpected(std::move(readVariants.error().within("variants")));
  info.variants = std::move(*readVariants);
  return info;
}

Decoded<Media> readMedia(JsonElement value, const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  Media media;
  TESSARY_TRY(media.id, object->requiredString("id_str"));
  TESSARY_TRY(media.url, object->requiredWebAddress("media_url_https"));
  TESSARY_TRY(media.textURL, object->requiredWebAddress("url"));
  TESSARY_TRY(media.sizes, object->requiredRecord("sizes", readSizes));
  TESSARY_TRY(media.type, object->requiredString("type"));
  media.videoInfo = object->lenientRecord("video_info", readVideoInfo);
  return media;
}

Decoded<TwitterURL> readTwitterURL(JsonElement value, const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  return TwitterURL{object->lenientWebAddress("url"), object->lenientWebAddress("display_url"),
                    object->lenientWebAddress("expanded_url")};
}

Decoded<Entities> readEntities(JsonElement value, const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  Entities entities;
  entities.media = lenientList<Media>(*object, "media", readMedia);
  entities.urls = lenientList<TwitterURL>(*object, "urls", readTwitterURL);
  return entities;
}

Decoded<Permalink> readPermalink(JsonElement value, const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  Permalink permalink;
  TESSARY_TRY(permalink.url, object->requiredWebAddress("url"));
  TESSARY_TRY(permalink.expanded, object->optionalWebAddress("expanded"));
  TESSARY_TRY(permalink.display, object->optionalWebAddress("display"));
  return permalink;
}

Encoded writeResolution(JsonWriter& writer, const Resolution& resolution) {
  JsonOutput out(writer);
  out.startObject();
  writeOptionalFloat(out, "w", resolution.width);
  writeOptionalFloat(out, "h", resolution.height);
  out.endObject();
  return out.result();
}

Encoded writeSizes(JsonWriter& writer, const Sizes& sizes) {
  JsonOutput out(writer);
  out.startObject();
  if (sizes.large)
    out.key("large").nested(writeResolution(writer, *sizes.large));
  out.endObject();
  return out.result();
}

Encoded writeVideoVariants(JsonWriter& writer, const VideoVariants& variants) {
  JsonOutput out(writer);
  out.startObject();
  writeOptionalString(out, "url", variants.url);
  writeOptionalString(out, "content_type", variants.contentType);
  writeOptionalFloat(out, "bitrate", variants.bitrate);
  out.endObject();
  return out.result();
}

Encoded writeVideoInfo(JsonWriter& writer, const VideoInfo& info) {
  JsonOutput out(writer);
  out.startObject();
  out.key("apsectRatio").startArray();
  for (float ratio : info.apsectRatio)
    out.number(ratio);
  out.endArray();
  out.key("variants").startArray();
  for (const auto& variant : info.variants) {
    if (!out.ok())
      break;
    out.nested(writeVideoVariants(writer, variant));
  }
  out.endArray();
  out.endObject();
  return out.result();
}

Encoded writeMedia(JsonWriter& writer, const Media& media) {
  JsonOutput out(writer);
  out.startObject();
  out.key("id_str").string(media.id);
  writeOptionalString(out, "media_url_https", media.url);
  writeOptionalString(out, "url", media.textURL);
  if (media.sizes && out.ok())
    out.key("sizes").nested(writeSizes(writer, *media.sizes));
  out.key("type").string(media.type);
  if (media.videoInfo && out.ok()) {
    out.key("video_info").nested(writeVideoInfo(writer, *media.videoInfo));
  }
  out.endObject();
  return out.result();
}

Encoded writeTwitterURL(JsonWriter& writer, const TwitterURL& link) {
  JsonOutput out(writer);
  out.startObject();
  writeOptionalString(out, "url", link.url);
  writeOptionalString(out, "display_url", link.displayURL);
  writeOptionalString(out, "expanded_url", link.expandedURL);
  out.endObject();
  return out.result();
}

Encoded writeEntities(JsonWriter& writer, const Entities& entities) {
  JsonOutput out(writer);
  out.startObject();
  out.key("media").startArray();
  for (const auto& media : entities.media) {
    if (!out.ok())
      break;
    out.nested(writeMedia(writer, media));
  }
  out.endArray();
  out.key("urls").startArray();
  for (const auto& link : entities.urls) {
    if (!out.ok())
      break;
    out.nested(writeTwitterURL(writer, link));
  }
  out.endArray();
  out.endObject();
  return out.result();
}

Encoded writePermalink(JsonWriter& writer, const Permalink& permalink) {
  JsonOutput out(writer);
  out.startObject();
  out.key("url").string(permalink.url);
  writeOptionalString(out, "expanded", permalink.expanded);
  writeOptionalString(out, "display", permalink.display);
  out.endObject();
  return out.result();
}

}  // namespace tessary
