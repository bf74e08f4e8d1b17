/*
 * Turns JSON into media, link and permalink records and back. Each reader is a template that gives
 * readFields a key table and a callback; the callback receives the key's index as step and stores
 * that field. Lenient fields are stored without reporting anything, while optional and required
 * ones pass their outcome to fail.at, which can fail the record. Nested records are read by the
 * same templates, and the public read functions only connect these to a JsonInput. Writers nest
 * likewise: each opens its own JsonOutput on the shared JsonWriter and returns its result for the
 * caller's nested().
 */
#include "model/entities.h"

#include "model/field_reading.h"

namespace tessary {

namespace {

// A lenient list: any unusable value, or any element that fails, gives an empty list.
template <class T, class Value, class Read>
std::vector<T> lenientList(Value& value, const ReadContext& context, Read read) {
  // A value of another kind is skipped, so that reading goes on after it and the list is simply
  // empty.
  if (value.kind() != JsonKind::array) {
    value.skip();
    return {};
  }
  auto items = readElements<T>(value, context, read);
  // One failed element discards the elements already read as well: with two good media and a bad
  // third, the result is empty, not two.
  if (!items)
    return {};
  return std::move(*items);
}

// An absent value writes neither key nor null, so the field is missing from the object.
void writeOptionalFloat(JsonOutput& out, std::string_view key, const std::optional<float>& value) {
  if (value)
    out.key(key).number(*value);
}

// The context is unused, but the parameter gives this reader the same shape as the other element
// readers.
template <class Value>
Decoded<float> readRatio(Value& element, const ReadContext&) {
  double number = 0;
  if (element.number(number)) {
    // A double can exceed the float range: 1e39 is a valid double, but the largest float is about
    // 3.4e38. Such a number is reported as an invalid value, not as a wrong kind.
    if (auto narrowed = narrowToFloat(number))
      return *narrowed;
    return std::unexpected(
        DecodeError{DecodeError::Reason::invalidValue, "", "too large for a 32-bit float"});
  }
  // The kind is taken before skip() moves past the element, because it decides between the null
  // and the wrongKind reason.
  const JsonKind kind = element.kind();
  element.skip();
  return std::unexpected(DecodeError{
      kind == JsonKind::null ? DecodeError::Reason::null : DecodeError::Reason::wrongKind, "",
      "expected a number"});
}

template <class Value>
Decoded<Resolution> readResolutionFrom(Value& value, const ReadContext&) {
  // The order of the keys sets the step numbers used in the callback: "w" is step 0 and "h" is
  // step 1. Reordering the table means changing the callback too.
  static constexpr FieldTable<2> kTable{{"w", "h"}, 0};
  Resolution resolution;
  // The callback ignores its FieldFailure, so no single field can fail a resolution; a failure
  // here comes from readFields itself.
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure&) {
    (step == 0 ? resolution.width : resolution.height) = lenientFloat(field);
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  return resolution;
}

template <class Value>
Decoded<Sizes> readSizesFrom(Value& value, const ReadContext& context) {
  static constexpr FieldTable<1> kTable{{"large"}, 0};
  Sizes sizes;
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure& fail) {
    // The outcome goes to fail.at, so a bad "large" can fail the sizes. As readMediaFrom reads
    // sizes as required, that can fail the media too, and with it the whole media list in
    // lenientList.
    fail.at(step, optionalRecord(
                      field, "large", context, sizes.large,
                      [](Value& v, const ReadContext& c) { return readResolutionFrom(v, c); }));
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  return sizes;
}

template <class Value>
Decoded<VideoVariants> readVideoVariantsFrom(Value& value, const ReadContext& context) {
  // The 0 matches the callback, where each of the three fields is lenient: a variant can lack a
  // usable address, type or bitrate and still be kept.
  static constexpr FieldTable<3> kTable{{"url", "content_type", "bitrate"}, 0};
  VideoVariants variants;
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure&) {
    switch (step) {
      case 0:
        variants.url = lenientWebAddress(field, context);
        return;
      case 1:
        variants.contentType = lenientString(field, context);
        return;
      default:
        variants.bitrate = lenientFloat(field);
        return;
    }
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  return variants;
}

template <class Value>
Decoded<VideoInfo> readVideoInfoFrom(Value& value, const ReadContext& context) {
  // steps() lists the fields that the callback reads with required readers, here both. Keep the
  // list and the callback in agreement when a field changes.
  static constexpr FieldTable<2> kTable{{"apsectRatio", "variants"}, steps({0, 1})};
  VideoInfo info;
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure& fail) {
    if (step == 0) {
      fail.at(step,
              requiredArray<float>(field, "apsectRatio", context, info.apsectRatio,
                                   [](Value& v, const ReadContext& c) { return readRatio(v, c); }));
    } else {
      fail.at(step, requiredArray<VideoVariants>(field, "variants", context, info.variants,
                                                 [](Value& v, const ReadContext& c) {
                                                   // A lambda is needed around the call because the
                                                   // name of a function template cannot be passed on
                                                   // its own; the argument picks the instance.
                                                   return readVideoVariantsFrom(v, c);
                                                 }));
    }
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  return info;
}

template <class Value>
Decoded<Media> readMediaFrom(Value& value, const ReadContext& context) {
  // Steps 0 to 4 use required readers and are listed in steps(); "video_info", step 5, is left out
  // and read leniently.
  static constexpr FieldTable<6> kTable{
      {"id_str", "media_url_https", "url", "sizes", "type", "video_info"}, steps({0, 1, 2, 3, 4})};
  Media media;
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure& fail) {
    const std::string_view key = kTable.keys[static_cast<std::size_t>(step)];
    switch (step) {
      case 0:
        return fail.at(step, requiredString(field, key, context, media.id));
      case 1:
        // The names cross over here: "media_url_https" fills media.url, while the JSON key "url"
        // fills media.textURL. writeMedia uses the same pairing, so change both together.
        return fail.at(step, requiredWebAddress(field, key, context, media.url));
      case 2:
        return fail.at(step, requiredWebAddress(field, key, context, media.textURL));
      case 3:
        return fail.at(step, requiredRecord(field, key, context, media.sizes,
                                            [](Value& v, const ReadContext& c) {
                                              return readSizesFrom(v, c);
                                            }));
      case 4:
        return fail.at(step, requiredString(field, key, context, media.type));
      default:
        // Nothing is passed to fail.at, so a video_info that cannot be read does not fail the
        // media, although readVideoInfoFrom is strict about its own two lists.
        media.videoInfo = lenientRecord(
            field, context, [](Value& v, const ReadContext& c) { return readVideoInfoFrom(v, c); });
        return;
    }
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  return media;
}

template <class Value>
Decoded<TwitterURL> readTwitterURLFrom(Value& value, const ReadContext& context) {
  static constexpr FieldTable<3> kTable{{"url", "display_url", "expanded_url"}, 0};
  TwitterURL link;
  // The conditional picks the member to assign to, in table order. It works as an assignment
  // target only while the three members have the same type.
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure&) {
    (step == 0   ? link.url
     : step == 1 ? link.displayURL
                 : link.expandedURL) = lenientWebAddress(field, context);
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  return link;
}

template <class Value>
Decoded<Entities> readEntitiesFrom(Value value, const ReadContext& context) {
  static constexpr FieldTable<2> kTable{{"media", "urls"}, 0};
  Entities entities;
  // The two lists are independent: a media element that fails empties entities.media but leaves
  // entities.urls as read, and neither reports a failure.
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure&) {
    if (step == 0) {
      entities.media = lenientList<Media>(
          field, context, [](Value& v, const ReadContext& c) { return readMediaFrom(v, c); });
    } else {
      entities.urls = lenientList<TwitterURL>(
          field, context, [](Value& v, const ReadContext& c) { return readTwitterURLFrom(v, c); });
    }
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  return entities;
}

template <class Value>
Decoded<Permalink> readPermalinkFrom(Value value, const ReadContext& context) {
  // Only "url" is listed as required. The other two addresses are optional but not lenient: their
  // outcome also goes to fail.at, unlike the addresses in readTwitterURLFrom.
  static constexpr FieldTable<3> kTable{{"url", "expanded", "display"}, steps({0})};
  Permalink permalink;
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure& fail) {
    const std::string_view key = kTable.keys[static_cast<std::size_t>(step)];
    switch (step) {
      case 0:
        return fail.at(step, requiredWebAddress(field, key, context, permalink.url));
      case 1:
        return fail.at(step, optionalWebAddress(field, key, context, permalink.expanded));
      default:
        return fail.at(step, optionalWebAddress(field, key, context, permalink.display));
    }
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  return permalink;
}

}  // namespace

// The generic lambda lets one template serve whatever value type JsonInput passes in. Readers of
// enclosing records call readResolutionFrom directly on their field's value and do not come
// through here.
Decoded<Resolution> readResolution(JsonInput input, const ReadContext& context) {
  return input.read<Resolution>([&](auto& value) { return readResolutionFrom(value, context); });
}

Decoded<Sizes> readSizes(JsonInput input, const ReadContext& context) {
  return input.read<Sizes>([&](auto& value) { return readSizesFrom(value, context); });
}

Decoded<VideoVariants> readVideoVariants(JsonInput input, const ReadContext& context) {
  return input.read<VideoVariants>(
      [&](auto& value) { return readVideoVariantsFrom(value, context); });
}

Decoded<VideoInfo> readVideoInfo(JsonInput input, const ReadContext& context) {
  return input.read<VideoInfo>([&](auto& value) { return readVideoInfoFrom(value, context); });
}

Decoded<Media> readMedia(JsonInput input, const ReadContext& context) {
  return input.read<Media>([&](auto& value) { return readMediaFrom(value, context); });
}

Decoded<TwitterURL> readTwitterURL(JsonInput input, const ReadContext& context) {
  return input.read<TwitterURL>([&](auto& value) { return readTwitterURLFrom(value, context); });
}

Decoded<Entities> readEntities(JsonInput input, const ReadContext& context) {
  return input.read<Entities>([&](auto& value) { return readEntitiesFrom(value, context); });
}

Decoded<Permalink> readPermalink(JsonInput input, const ReadContext& context) {
  return input.read<Permalink>([&](auto& value) { return readPermalinkFrom(value, context); });
}

Encoded writeResolution(JsonWriter& writer, const Resolution& resolution) {
  JsonOutput out(writer);
  out.startObject();
  writeOptionalFloat(out, "w", resolution.width);
  writeOptionalFloat(out, "h", resolution.height);
  out.endObject();
  return out.result();
}

// C++17 evaluates out.key("large") before the argument of nested(), so the key comes before the
// resolution that writeResolution puts on the same writer.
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
  JsonFields fields(out);
  fields.optionalString<"url">(variants.url).optionalString<"content_type">(variants.contentType);
  // The string fields are ended before out is used directly again for the bitrate; writeMedia
  // keeps the same order.
  fields.end();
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
    // Stops at the first failure, so no further variant is written once out has failed;
    // out.result() still returns the outcome to the caller.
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
  JsonFields fields(out);
  fields.string<"id_str">(media.id)
      .optionalString<"media_url_https">(media.url)
      .optionalString<"url">(media.textURL);
  fields.end();
  // The ok() test keeps writeSizes from running on the shared writer after out has failed; absent
  // sizes write no key.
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
  JsonFields fields(out);
  fields.optionalString<"url">(link.url)
      .optionalString<"display_url">(link.displayURL)
      .optionalString<"expanded_url">(link.expandedURL);
  fields.end();
  out.endObject();
  return out.result();
}

// Both arrays are written even when empty, so an Entities without media or links gives "media" and
// "urls" as empty arrays, which read back as empty lists.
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
  JsonFields fields(out);
  // Only url is written unconditionally, matching steps({0}) in readPermalinkFrom; the other two
  // go through optionalString.
  fields.string<"url">(permalink.url)
      .optionalString<"expanded">(permalink.expanded)
      .optionalString<"display">(permalink.display);
  fields.end();
  out.endObject();
  return out.result();
}

}  // namespace tessary
