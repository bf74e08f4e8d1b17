// What a tweet carries besides its text and author: media items, links and the permalink of
// a quoted tweet. Plain values, made only by reading the API's objects or their cache form
// (the API form restricted to the keys read).
//
//   Decoded<Entities> entities = readEntities(element, context);
//
// Values are copied freely; reading and writing are pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "model/json_reader.h"

namespace tessary {

struct Resolution {
  std::optional<float> width;
  std::optional<float> height;
  bool operator==(const Resolution&) const = default;
};

struct Sizes {
  std::optional<Resolution> large;
  bool operator==(const Sizes&) const = default;
};

struct VideoVariants {
  std::optional<std::string> url;  // web address
  std::optional<std::string> contentType;
  std::optional<float> bitrate;
  bool operator==(const VideoVariants&) const = default;
};

struct VideoInfo {
  std::vector<float> apsectRatio;  // the key's own spelling
  std::vector<VideoVariants> variants;
  bool operator==(const VideoInfo&) const = default;
};

struct Media {
  std::string id;
  std::optional<std::string> url;      // web address; present once read
  std::optional<std::string> textURL;  // web address; present once read
  std::optional<Sizes> sizes;          // present once read
  std::string type;
  std::optional<VideoInfo> videoInfo;
  bool operator==(const Media&) const = default;
};

struct TwitterURL {
  std::optional<std::string> url;          // web address
  std::optional<std::string> displayURL;   // web address
  std::optional<std::string> expandedURL;  // web address
  bool operator==(const TwitterURL&) const = default;
};

struct Entities {
  std::vector<Media> media;
  std::vector<TwitterURL> urls;
  bool operator==(const Entities&) const = default;
};

struct Permalink {
  std::string url;  // web address
  std::optional<std::string> expanded;
  std::optional<std::string> display;
  bool operator==(const Permalink&) const = default;
};

// One reader per record, each from text, a tree or a forward pass (JsonInput).
Decoded<Resolution> readResolution(JsonInput input, const ReadContext& context);
Decoded<Sizes> readSizes(JsonInput input, const ReadContext& context);
Decoded<VideoVariants> readVideoVariants(JsonInput input, const ReadContext& context);
Decoded<VideoInfo> readVideoInfo(JsonInput input, const ReadContext& context);
Decoded<Media> readMedia(JsonInput input, const ReadContext& context);
Decoded<TwitterURL> readTwitterURL(JsonInput input, const ReadContext& context);
Decoded<Entities> readEntities(JsonInput input, const ReadContext& context);
Decoded<Permalink> readPermalink(JsonInput input, const ReadContext& context);

// Writers fail only on a non-finite number.
Encoded writeResolution(JsonWriter& writer, const Resolution& resolution);
Encoded writeSizes(JsonWriter& writer, const Sizes& sizes);
Encoded writeVideoVariants(JsonWriter& writer, const VideoVariants& variants);
Encoded writeVideoInfo(JsonWriter& writer, const VideoInfo& info);
Encoded writeMedia(JsonWriter& writer, const Media& media);
Encoded writeTwitterURL(JsonWriter& writer, const TwitterURL& link);
Encoded writeEntities(JsonWriter& writer, const Entities& entities);
Encoded writePermalink(JsonWriter& writer, const Permalink& permalink);

}  // namespace tessary
