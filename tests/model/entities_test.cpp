/*
 * Checks how media, links, permalinks, sizes and video variants are read from JSON and written
 * back. The main question is what a bad value costs: the whole read, with the path of the
 * offending key, or just the value, its record or its array. Most media cases alter one place in
 * the shared kMedia text, so the outcome can be traced to that change. The last two tests cover
 * the cache form, first as a round trip and then with numbers that JSON cannot hold.
 */
#include "model/entities.h"

#include <gtest/gtest.h>

#include <limits>

#include "fixtures.h"

namespace tessary {
namespace {

using testing::readJSON;
using testing::writeJSON;

// Keep the spelling "apsectRatio": it is the key the reader looks for, and without it the whole
// video_info is dropped. The gaps are useful as well: the second variant has no url and the small
// size has no "resize", yet the text must read as complete.
const std::string kMedia = R"({"id_str": "m1", "media_url_https": "https://pbs.twimg.com/m1.jpg",
  "url": "https://t.co/m1", "type": "video",
  "sizes": {"large": {"w": 1200, "h": 675, "resize": "fit"}, "small": {"w": 1, "h": 1}},
  "video_info": {"apsectRatio": [16, 9], "variants": [
     {"url": "https://video.example/v.mp4", "content_type": "video/mp4", "bitrate": 832000},
     {"content_type": "application/x-mpegURL"}]}})";

TEST(EntitiesReading, ReadsMediaAndLinks) {
  auto entities = readJSON(R"({"media": [)" + kMedia + R"(], "urls": [
      {"url": "https://t.co/x", "display_url": "example.com/x", "expanded_url": "https://example.com/x"}]})",
                           readEntities);
  ASSERT_TRUE(entities.has_value());
  ASSERT_EQ(entities->media.size(), 1u);
  const Media& media = entities->media[0];
  EXPECT_EQ(media.id, "m1");
  // The two addresses are easily swapped: url comes from "media_url_https", textURL from "url".
  EXPECT_EQ(media.url, "https://pbs.twimg.com/m1.jpg");
  EXPECT_EQ(media.textURL, "https://t.co/m1");
  EXPECT_EQ(media.type, "video");
  // Stops the test before the lines below dereference an absent size.
  ASSERT_TRUE(media.sizes && media.sizes->large);
  EXPECT_EQ(media.sizes->large->width, 1200.0f);
  EXPECT_EQ(media.sizes->large->height, 675.0f);
  ASSERT_TRUE(media.videoInfo.has_value());
  EXPECT_EQ(media.videoInfo->apsectRatio, (std::vector<float>{16, 9}));
  ASSERT_EQ(media.videoInfo->variants.size(), 2u);
  EXPECT_EQ(media.videoInfo->variants[0].bitrate, 832000.0f);
  // A variant without a url still counts as an entry; it is not skipped.
  EXPECT_FALSE(media.videoInfo->variants[1].url.has_value());
  ASSERT_EQ(entities->urls.size(), 1u);
  EXPECT_EQ(entities->urls[0].displayURL, "example.com/x");
}

// One bad element empties its own array but leaves the other one alone, and the read still
// succeeds.
TEST(EntitiesReading, ArraysAreTakenWholeOrNotAtAll) {
  struct Case {
    const char* label;
    std::string json;
    std::size_t media;
    std::size_t urls;
  };
  // An empty object is a valid link, so [{}, {}] gives 2, while [{}, 3] gives 0 rather than 1.
  // Null and a non-array both count as empty.
  const Case cases[] = {
      {"no media", R"({"urls": [{}]})", 0, 1},
      {"second media without sizes drops all media",
       R"({"media": [)" + kMedia + "," + testing::without(kMedia, "sizes") +
           R"(], "urls": [{}, {}]})",
       0, 2},
      {"media not an array", R"({"media": {}, "urls": [{}]})", 0, 1},
      {"link not an object drops all links", R"({"media": [)" + kMedia + R"(], "urls": [{}, 3]})",
       1, 0},
      {"null arrays", R"({"media": null, "urls": null})", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto entities = readJSON(c.json, readEntities);
    ASSERT_TRUE(entities.has_value());
    EXPECT_EQ(entities->media.size(), c.media);
    EXPECT_EQ(entities->urls.size(), c.urls);
  }
}

TEST(MediaReading, RequiredAndLenientKeys) {
  using testing::with;
  using testing::without;
  struct Case {
    const char* label;
    std::string json;
    // Holds the dotted path of the key that must fail, such as "sizes.large".
    std::optional<std::string_view> failurePath;  // nothing: reads
    // Compared only when the read succeeds, so its value means nothing in rows with a failurePath.
    bool hasVideoInfo;
  };
  // Trouble inside video_info costs only the video_info, even when a single variant is bad. The
  // addresses, the type and sizes are strict: a fault there fails the whole media. An empty sizes
  // object passes, because large may be absent but not of the wrong kind.
  const Case cases[] = {
      {"complete", kMedia, std::nullopt, true},
      {"video_info without apsectRatio", without(kMedia, "video_info.apsectRatio"), std::nullopt,
       false},
      {"video_info with a bad variant", with(kMedia, "video_info.variants", "[{}, 1]"),
       std::nullopt, false},
      {"video_info not an object", with(kMedia, "video_info", "[]"), std::nullopt, false},
      {"empty media_url_https", with(kMedia, "media_url_https", R"("")"), "media_url_https", false},
      {"missing url", without(kMedia, "url"), "url", false},
      {"missing type", without(kMedia, "type"), "type", false},
      {"empty sizes", with(kMedia, "sizes", "{}"), std::nullopt, true},
      {"large not an object", with(kMedia, "sizes", R"({"large": "x"})"), "sizes.large", false},
      {"sizes an array", with(kMedia, "sizes", "[]"), "sizes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto media = readJSON(c.json, readMedia);
    if (c.failurePath) {
      ASSERT_FALSE(media.has_value());
      EXPECT_EQ(media.error().path, *c.failurePath);
    } else {
      ASSERT_TRUE(media.has_value()) << media.error().message();
      EXPECT_EQ(media->videoInfo.has_value(), c.hasVideoInfo);
    }
  }
}

TEST(SmallRecords, ReadAndWriteBackAsExpected) {
  struct Case {
    const char* label;
    // Holds the result of one of the lambdas below, not the input JSON.
    std::string json;
    std::string written;
  };
  // Reads and writes back in one step, so a dropped key shows up as missing from the text.
  auto resolution = [](std::string json) {
    auto read = readJSON(json, readResolution);
    return read ? writeJSON(writeResolution, *read) : "failed";
  };
  auto link = [](std::string json) {
    auto read = readJSON(json, readTwitterURL);
    return read ? writeJSON(writeTwitterURL, *read) : "failed";
  };
  // Returns the failing path instead of "failed", because these cases also check which key was
  // refused.
  auto permalink = [](std::string json) {
    auto read = readJSON(json, readPermalink);
    return read ? writeJSON(writePermalink, *read) : read.error().path;
  };
  auto variants = [](std::string json) {
    auto read = readJSON(json, readVideoVariants);
    return read ? writeJSON(writeVideoVariants, *read) : "failed";
  };
  auto entities = [](std::string json) {
    auto read = readJSON(json, readEntities);
    return read ? writeJSON(writeEntities, *read) : "failed";
  };
  // The lambdas run while this table is built; the loop only compares strings. Two rows depend on
  // float limits: 1e39 is above the largest float, about 3.4e38, so "w" is dropped, and 16777217
  // is 2^24 + 1, which a float cannot hold, so it becomes 16777216. A permalink is stricter than a
  // link: a "display" of "a b" fails the read, whereas a link just loses its bad "url".
  const Case cases[] = {
      {"w a string", resolution(R"({"w": "1200", "h": 675})"), R"({"h":675})"},
      {"w too large for a float", resolution(R"({"w": 1e39, "h": 1.5})"), R"({"h":1.5})"},
      {"empty link", link("{}"), "{}"},
      {"bare host link kept", link(R"({"display_url": "example.com/x", "url": "a b"})"),
       R"({"display_url":"example.com/x"})"},
      {"permalink without url", permalink(R"({"expanded": "https://x.example"})"), "url"},
      {"permalink expanded null", permalink(R"({"url": "https://t.co/q", "expanded": null})"),
       R"({"url":"https://t.co/q"})"},
      {"permalink display wrong kind", permalink(R"({"url": "https://t.co/q", "display": 1})"),
       "display"},
      {"permalink display invalid", permalink(R"({"url": "https://t.co/q", "display": "a b"})"),
       "display"},
      {"bitrate above 2^24 rounds", variants(R"({"bitrate": 16777217})"),
       R"({"bitrate":16777216})"},
      {"variant lenient keys", variants(R"({"url": 1, "content_type": null, "bitrate": "x"})"),
       "{}"},
      {"entities without media", entities(R"({"urls": []})"), R"({"media":[],"urls":[]})"},
      {"entities not an object", entities("[]"), "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.json, c.written);
  }
}

TEST(EntitiesCacheForm, RoundTripGivesTheSameValues) {
  // The link has only a url, so absent fields must come back absent for the records to be equal.
  auto first = readJSON(R"({"media": [)" + kMedia + R"(], "urls": [{"url": "https://t.co/x"}]})",
                        readEntities);
  ASSERT_TRUE(first.has_value());
  // The second read uses the cache context, the one meant for text our own writer produced.
  auto second = readJSON(writeJSON(writeEntities, *first), readEntities, ReadContext::cacheFile());
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(*first, *second);
}

TEST(EntitiesCacheForm, NonFiniteNumbersFailTheWriteAtTheirKey) {
  // JSON has no form for infinity or NaN, so the write must report an error. The height is finite,
  // which leaves "w" as the only key to blame.
  Resolution resolution{std::numeric_limits<float>::infinity(), 1.0f};
  JsonTextBuffer buffer;
  JsonWriter writer(buffer);
  auto written = writeResolution(writer, resolution);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().path, "w");

  Media media;
  // The width is valid and the height is not, so the error must come from the second number. Its
  // path has to name each level passed on the way down, giving "sizes.large.h" instead of a bare
  // "h".
  media.sizes = Sizes{Resolution{1.0f, std::numeric_limits<float>::quiet_NaN()}};
  // A fresh buffer and writer keep the failed write above from affecting this one.
  JsonTextBuffer mediaBuffer;
  JsonWriter mediaWriter(mediaBuffer);
  auto mediaWritten = writeMedia(mediaWriter, media);
  ASSERT_FALSE(mediaWritten.has_value());
  EXPECT_EQ(mediaWritten.error().path, "sizes.large.h");
}

}  // namespace
}  // namespace tessary
