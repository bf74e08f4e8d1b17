/*
 * Builds a made-up social network from a seed and holds it as ready JSON text: users, the
 * signed-in account, a home timeline, mentions and lists. The SampleData constructor drives a
 * Generator, users first, because statuses point at users and embed their finished JSON. A status
 * is made in two passes: makeStatus() composes a tree of Status objects with text positions, then
 * writeStatus() turns that tree into JSON and the tree is dropped. serial_ and newestMillis_
 * outlive the constructor, so makeNewerStatus() can continue the same timeline later.
 */
#include "emulator/sample_data.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "base/json_writer.h"
#include "emulator/sample_vocabulary.h"

namespace tessary::emulator {

using namespace sample_vocabulary;

// Works in UTC, which is why the +0000 is fixed text, and takes day and month names from tables so
// that the process locale has no say. Example: 1300000000 seconds falls on 13 March 2011 at
// 07:06:40; tm_year holds 111, and adding 1900 gives 2011.
std::string formatTwitterTimestamp(TimePoint moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%s %s %02d %02d:%02d:%02d +0000 %04d", kDays[parts.tm_wday],
                kMonths[parts.tm_mon], parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                parts.tm_year + 1900);
  return buffer;
}

// Builds statuses and users; holds the sample's pools while SampleData is being filled.
struct SampleData::Generator {
  explicit Generator(SampleData& owner) : data(owner) {}

  SampleData& data;

  // The base is used as it stands, so it has to bring its own trailing slash.
  std::string pictureAddress(const SampleUser& user, std::string_view base) const {
    return std::string(base) + user.id + "/" + user.pictureKey + "_normal.png";
  }

  // Fills in the user and writes its JSON once, to be spliced into statuses and lists as it is.
  // The constructor passes one Random through all the users, so adding, removing or reordering a
  // draw here changes the users made afterwards too, the account included.
  SampleUser makeUser(std::size_t index, Random& random, bool isAccount) {
    const Persona& persona = isAccount
                                 ? Persona{"Tessary Demo 🐦", "tessary_demo", "Loopback, 127.0.0.1",
                                           "The account the widget signs in as. Posts <3 & tests."}
                                 : kPersonas[index % kPersonas.size()];
    SampleUser user;
    const std::int64_t joinedMillis = random.between(1180000000, 1650000000) * 1000ll;
    // The account's id is fixed and equals the number before the dash in the default demo access
    // token. Of the other users, the first eight get short ids of five to eight digits and the
    // rest get snowflakes, so clients meet both lengths.
    user.id = std::to_string(isAccount ? 987654321012345678ll
                                       : (index < 8 ? random.between(10000, 99999999)
                                                    : snowflake(joinedMillis, 7, index)));
    user.name = persona.name;
    user.screenName = persona.screenName;
    // Personas repeat once the index passes their number, and the suffix keeps screen names apart:
    // with ten personas, user 10 would reuse the first one with _1 and user 20 with _2.
    if (!isAccount && index >= kPersonas.size()) {
      user.screenName += "_" + std::to_string(index / kPersonas.size());
    }
    user.pictureKey = randomCode(random, 8);
    user.pictureSeed = random.next();

    const bool verified = random.chance(20);
    const bool hasURL = random.chance(50);
    const bool hasBanner = random.chance(70);
    const std::string shortURL = "https://t.co/" + randomCode(random, 10);
    const std::int64_t followers = verified ? popularCount(random) : random.between(0, 20000);
    const std::string picture = pictureAddress(user, data.options_.pictureBaseAddress);
    std::string plainPicture = picture;
    if (plainPicture.starts_with("https://"))
      plainPicture.erase(4, 1);

    JsonTextBuffer json;
    JsonWriter writer(json);
    JsonOut out(writer, random.chance(15) ? Escaping::ascii : Escaping::minimal);
    out.beginObject();
    out.field("id", std::stoll(user.id));
    out.field("id_str", user.id);
    out.field("name", user.name);
    out.field("screen_name", user.screenName);
    out.field("location", persona.location);
    out.field("description", persona.description);
    out.key("url");
    hasURL ? out.string(shortURL) : out.null();
    out.key("entities");
    out.beginObject();
    if (hasURL) {
      out.key("url");
      out.beginObject();
      out.key("urls");
      out.beginArray();
      out.beginObject();
      out.field("url", shortURL);
      out.field("expanded_url", "https://" + user.screenName + ".example.com");
      out.field("display_url", user.screenName + ".example.com");
      out.indices(0, static_cast<std::int64_t>(shortURL.size()));
      out.endObject();
      out.endArray();
      out.endObject();
    }
    out.key("description");
    out.beginObject();
    out.key("urls");
    out.beginArray();
    out.endArray();
    out.endObject();
    out.endObject();
    out.field("protected", false);
    out.field("followers_count", followers);
    out.field("friends_count", random.between(0, 3000));
    out.field("listed_count", random.between(0, 900));
    out.field("created_at", timestampFromMillis(joinedMillis));
    out.field("favourites_count", random.between(0, 90000));
    out.nullField("utc_offset");
    out.nullField("time_zone");
    out.field("geo_enabled", random.chance(30));
    out.field("verified", verified);
    out.field("statuses_count", random.between(1, 120000));
    out.nullField("lang");
    out.field("contributors_enabled", false);
    out.field("is_translator", false);
    out.field("is_translation_enabled", false);
    out.field("profile_background_color", "F5F8FA");
    out.nullField("profile_background_image_url");
    out.nullField("profile_background_image_url_https");
    out.field("profile_background_tile", false);
    out.field("profile_image_url", plainPicture);
    out.field("profile_image_url_https", picture);
    if (hasBanner) {
      // The last part is the joining time in seconds plus 30 days, 2592000 seconds, so a banner is
      // dated after its user joined.
      out.field("profile_banner_url", "https://pbs.twimg.com/profile_banners/" + user.id + "/" +
                                          std::to_string(joinedMillis / 1000 + 86400 * 30));
    }
    out.field("profile_link_color", "1DA1F2");
    out.field("profile_sidebar_border_color", "C0DEED");
    out.field("profile_sidebar_fill_color", "DDEEF6");
    out.field("profile_text_color", "333333");
    out.field("profile_use_background_image", true);
    out.field("has_extended_profile", random.chance(50));
    out.field("default_profile", random.chance(60));
    out.field("default_profile_image", false);
    out.field("following", isAccount ? false : random.chance(80));
    out.field("follow_request_sent", false);
    out.field("notifications", false);
    out.field("translator_type", "none");
    out.key("withheld_in_countries");
    out.beginArray();
    out.endArray();
    // Left out for the account because verifyCredentialsJSON() appends its own followed_by, and
    // the key would otherwise appear twice there.
    if (!isAccount)
      out.field("followed_by", random.chance(40));
    out.endObject();
    user.json.assign(json.GetString(), json.GetSize());
    return user;
  }

  // Needs at least one user, which the constructor guarantees. The reference points into users_,
  // and statuses keep its address while they are built, so users_ must not grow from the first
  // status on.
  const SampleUser& randomUser(Random& random) {
    return data.users_[random.below(data.users_.size())];
  }

  MediaItem makeMedia(Random& random, const std::string& type, std::int64_t millis) {
    static constexpr std::array<std::array<int, 2>, 4> kRatios{{{16, 9}, {9, 16}, {4, 3}, {1, 1}}};
    MediaItem item;
    item.type = type;
    item.id = snowflake(millis - random.between(1000, 60000), 4, data.serial_++);
    item.key = randomCode(random, 15);
    const auto& ratio = type == "animated_gif" ? kRatios[3] : random.pick(kRatios);
    item.ratioW = ratio[0];
    item.ratioH = ratio[1];
    // Both sides are the ratio times one unit, so the ratio stays exact. A 16:9 item runs from 640
    // by 360 at unit 40 to 1920 by 1080 at unit 120.
    const int unit = static_cast<int>(random.between(40, 120));
    item.width = ratio[0] * unit;
    item.height = ratio[1] * unit;
    item.misspeltRatio = type != "photo" && random.chance(50);
    // Zero stands for no duration, and writeMedia() then leaves the field out, as it does for an
    // animated_gif.
    item.durationMillis = type == "video" ? static_cast<int>(random.between(3000, 140000)) : 0;
    return item;
  }

  // One status by `author` at `millis`. Depth limits nesting of retweets and quotes.
  std::unique_ptr<Status> makeStatus(Random& random, std::int64_t millis, const SampleUser& author,
                                     int depth, const SampleUser* mustMention = nullptr) {
    auto status = std::make_unique<Status>();
    status->millis = millis;
    // Depth 0 passes 1 and depth 1 passes 3, apart from the 4 used for media and the 5 used for
    // reply targets. Nesting stops at depth 1; a depth of 2 would give 4 and share the media's
    // number. serial_ moves on with each id made here.
    status->id = snowflake(millis, depth == 0 ? 1 : 2 + depth, data.serial_++);
    status->author = &author;
    status->escaping = random.chance(12) ? Escaping::ascii : Escaping::minimal;
    status->source = random.pick(kSources);

    // Retweets are made at the top level alone, so a retweeted or quoted status is not itself a
    // retweet. A status that must mention someone is kept out, because a retweet's text and
    // mentions are rebuilt from the inner status and the required mention could be missing.
    if (depth == 0 && !mustMention && random.chance(15))
      return makeRetweet(random, std::move(status));

    TextBuilder text;
    const bool isReply = (mustMention && random.chance(60)) || random.chance(15);
    if (isReply) {
      const SampleUser& target = mustMention ? *mustMention : randomUser(random);
      status->replyToUser = &target;
      status->replyToId =
          std::to_string(snowflake(millis - random.between(60000, 86400000), 5, data.serial_++));
      auto [start, end] = text.append("@" + target.screenName);
      status->mentions.push_back({&target, start, end});
      text.append(" ");
      // The leading mention stays in the text but falls outside the displayed range. For a reply
      // that starts with @tessary_demo and a space, the display starts at 14: one for the @,
      // twelve for the name and one for the space.
      status->displayStart = text.length();
    }
    const Sentence& sentence = random.pick(kSentences);
    status->lang = sentence.lang;
    // Escaped before it is appended, so the positions taken afterwards count the escaped text that
    // clients receive, where an ampersand takes five characters.
    text.append(escapeHTML(sentence.text));
    if (random.chance(30)) {
      text.append(" ");
      text.append(escapeHTML(random.pick(kSentences).text));
    }
    if (random.chance(20)) {
      text.append(" ");
      text.append(random.pick(kReferences));
    }
    // Covers the case the reply branch did not: between the two, a required mention ends up in the
    // text and in the mentions exactly once by design of these branches.
    if (mustMention && !isReply) {
      text.append(" cc ");
      auto [start, end] = text.append("@" + mustMention->screenName);
      status->mentions.push_back({mustMention, start, end});
    }
    for (auto tags = random.below(3); tags > 0 && random.chance(50); --tags) {
      text.append(" ");
      const std::string tag = random.pick(kHashtags);
      auto [start, end] = text.append("#" + tag);
      status->hashtags.push_back({tag, start, end});
    }
    if (random.chance(10)) {
      const SampleUser& other = randomUser(random);
      text.append(" h/t ");
      auto [start, end] = text.append("@" + other.screenName);
      status->mentions.push_back({&other, start, end});
    }
    if (random.chance(20)) {
      text.append(" ");
      std::string expanded = random.pick(kLinks);
      std::string display = expanded.substr(expanded.find("//") + 2);
      // A display text of 26 code points stays whole; a longer one is cut to its first 24 bytes
      // and gets an ellipsis.
      if (codePointCount(display) > 26)
        display = display.substr(0, 24) + "…";
      std::string shortURL = "https://t.co/" + randomCode(random, 10);
      auto [start, end] = text.append(shortURL);
      status->urls.push_back({shortURL, expanded, display, start, end});
      status->sensitive = random.chance(5);
    }
    // Limited to depth 0, so a quoted status quotes nothing further and the recursion ends after
    // one level. The quoted status is dated one minute to seven days earlier, as it has to exist
    // before it can be quoted.
    if (depth == 0 && random.chance(10)) {
      const std::int64_t quotedMillis = millis - random.between(60000, 7 * 86400000ll);
      status->quoted = makeStatus(random, quotedMillis, randomUser(random), depth + 1);
      status->quoteShortURL = "https://t.co/" + randomCode(random, 10);
      const std::string expanded = "https://twitter.com/" + status->quoted->author->screenName +
                                   "/status/" + std::to_string(status->quoted->id);
      text.append(" ");
      auto [start, end] = text.append(status->quoteShortURL);
      status->urls.push_back(
          {status->quoteShortURL, expanded, expanded.substr(8, 24) + "…", start, end});
    }
    // Set before the media link is appended, so that link is part of the full text but outside the
    // displayed range. The quote link above was added earlier and therefore stays inside it.
    status->displayEnd = text.length();
    if (random.chance(25)) {
      // Of the ten values, 0 to 6 mean photo, 7 and 8 video and 9 animated_gif. A status carries
      // up to four photos but a single video or GIF.
      const auto kind = random.below(10);
      const std::string type = kind < 7 ? "photo" : kind < 9 ? "video" : "animated_gif";
      const auto count = type == "photo" ? random.between(1, 4) : 1;
      for (std::int64_t i = 0; i < count; ++i)
        status->media.push_back(makeMedia(random, type, millis));
      status->mediaShortURL = "https://t.co/" + randomCode(random, 10);
      text.append(" ");
      // One short link stands for the whole set, so the items of a status share its address and
      // its positions.
      std::tie(status->mediaStart, status->mediaEnd) = text.append(status->mediaShortURL);
      status->sensitive = random.chance(5);
    }
    status->text = text.take();
    status->retweetCount = popularCount(random) / 10;
    status->favoriteCount = popularCount(random);
    status->favorited = random.chance(10);
    status->retweeted_ = random.chance(5);
    return status;
  }

  // Receives a status that already has its id, time, author, source and escaping, and adds the
  // rest from a new inner status dated one minute to three days earlier. The outer text reads RT
  // @name: followed by the inner text, and its one mention is the inner author. Media is not
  // copied; writeStatus() fetches it from the inner status.
  std::unique_ptr<Status> makeRetweet(Random& random, std::unique_ptr<Status> outer) {
    const std::int64_t innerMillis = outer->millis - random.between(60000, 3 * 86400000ll);
    outer->retweeted = makeStatus(random, innerMillis, randomUser(random), 1);
    const Status& inner = *outer->retweeted;
    TextBuilder text;
    text.append("RT ");
    auto [start, end] = text.append("@" + inner.author->screenName);
    outer->mentions.push_back({inner.author, start, end});
    text.append(": ");
    std::string body = inner.text;
    if (codePointCount(body) > 110) {
      // Cut at a code point boundary, as the service does.
      std::size_t cut = 0;
      // Counts code points by their lead bytes, since UTF-8 continuation bytes have the form
      // 10xxxxxx and fail the test. The loop stops just behind the 100th lead byte, and the loop
      // after it steps over that character's remaining bytes. With 120 two-byte letters, cut is
      // 199 here and 200 after the second loop.
      for (std::int64_t points = 0; cut < body.size() && points < 100; ++cut) {
        if ((static_cast<unsigned char>(body[cut]) & 0xC0) != 0x80)
          ++points;
      }
      while (cut < body.size() && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80)
        ++cut;
      body = body.substr(0, cut) + "…";
    }
    text.append(body);
    outer->displayEnd = text.length();
    outer->text = text.take();
    outer->lang = inner.lang;
    outer->retweetCount = inner.retweetCount;
    // Compares addresses, not ids, so the author has to be passed down as a reference to account_
    // itself; a copy would make this false.
    outer->retweeted_ = outer->author == &data.account_;
    return outer;
  }

  // The status passed in must be the one that owns the item, since its author, id and media
  // positions go into the entry. For a retweet that is the inner status.
  void writeMedia(JsonOut& out, const Status& status, const MediaItem& item) {
    const std::string idText = std::to_string(item.id);
    const bool isPhoto = item.type == "photo";
    const std::string image =
        isPhoto ? "pbs.twimg.com/media/" + item.key + ".jpg"
        : item.type == "video"
            ? "pbs.twimg.com/ext_tw_video_thumb/" + idText + "/pu/img/" + item.key + ".jpg"
            : "pbs.twimg.com/tweet_video_thumb/" + item.key + ".jpg";
    const std::string page = "https://twitter.com/" + status.author->screenName + "/status/" +
                             std::to_string(status.id) + (isPhoto ? "/photo/1" : "/video/1");
    out.beginObject();
    out.field("id", item.id);
    out.field("id_str", idText);
    out.indices(status.mediaStart, status.mediaEnd);
    out.field("media_url", "http://" + image);
    out.field("media_url_https", "https://" + image);
    out.field("url", status.mediaShortURL);
    out.field("display_url", "pic.twitter.com/" + status.mediaShortURL.substr(13));
    out.field("expanded_url", page);
    out.field("type", item.type);
    out.key("original_info");
    out.beginObject();
    out.field("width", item.width);
    out.field("height", item.height);
    out.endObject();
    out.key("sizes");
    out.beginObject();
    auto size = [&](const char* name, int limit, const char* resize) {
      // The longer side is fitted to the limit and nothing is enlarged, because the scale stops at
      // 1. For 1920 by 1080, medium gives 1200 / 1920 = 0.625 and so 1200 by 675, while large
      // stays at full size. The cropped thumb ignores the scale and is 150 by 150.
      const double scale =
          std::min(1.0, static_cast<double>(limit) / std::max(item.width, item.height));
      out.key(name);
      out.beginObject();
      const bool crop = std::string_view(resize) == "crop";
      out.field("w", crop ? 150 : static_cast<int>(item.width * scale));
      out.field("h", crop ? 150 : static_cast<int>(item.height * scale));
      out.field("resize", resize);
      out.endObject();
    };
    size("thumb", 150, "crop");
    size("medium", 1200, "fit");
    size("small", 680, "fit");
    size("large", 2048, "fit");
    out.endObject();
    if (!isPhoto) {
      out.key("video_info");
      out.beginObject();
      auto ratio = [&](const char* name) {
        out.key(name);
        out.beginArray();
        out.integer(item.ratioW);
        out.integer(item.ratioH);
        out.endArray();
      };
      ratio("aspect_ratio");
      // Written in addition to the correctly spelt key and not in its place, so a reader of
      // aspect_ratio finds it either way.
      if (item.misspeltRatio)
        ratio("apsectRatio");
      if (item.durationMillis > 0)
        out.field("duration_millis", item.durationMillis);
      out.key("variants");
      out.beginArray();
      if (item.type == "animated_gif") {
        out.beginObject();
        out.field("bitrate", 0);
        out.field("content_type", "video/mp4");
        out.field("url", "https://video.twimg.com/tweet_video/" + item.key + ".mp4");
        out.endObject();
      } else {
        const std::string base = "https://video.twimg.com/ext_tw_video/" + idText + "/pu/";
        out.beginObject();
        out.field("content_type", "application/x-mpegURL");
        out.field("url", base + "pl/" + item.key + ".m3u8?tag=12&container=fmp4");
        out.endObject();
        for (int bitrate : {2176000, 832000, 256000}) {
          // Sizes shrink in proportion to the bitrate: 1920 by 1080 at 832000 becomes 734 by 412,
          // with fractions dropped. The multiplication needs 64 bits, since 1920 times 2176000 is
          // 4177920000 and overflows a 32-bit int.
          const std::int64_t width = std::int64_t{item.width} * bitrate / 2176000;
          const std::int64_t height = std::int64_t{item.height} * bitrate / 2176000;
          out.beginObject();
          out.field("bitrate", bitrate);
          out.field("content_type", "video/mp4");
          out.field("url", base + "vid/" + std::to_string(width) + "x" + std::to_string(height) +
                               "/" + item.key + ".mp4?tag=12");
          out.endObject();
        }
      }
      out.endArray();
      out.endObject();
      out.key("additional_media_info");
      out.beginObject();
      out.field("monetizable", false);
      out.endObject();
    } else {
      out.key("ext_alt_text");
      random_alt_ ? out.string("A photo of the harbour at dusk") : out.null();
      random_alt_ = !random_alt_;
    }
    out.endObject();
  }
  bool random_alt_ = false;
  JsonTextBuffer scratch_;

  // Writes a status and, through recursion on the same writer, the status it retweets or quotes.
  // Each level makes its own JsonOut, so an inner status keeps its own escaping whatever the outer
  // one uses.
  void writeStatus(JsonWriter& writer, const Status& status) {
    JsonOut out(writer, status.escaping);
    out.beginObject();
    out.field("created_at", timestampFromMillis(status.millis));
    out.field("id", status.id);
    out.field("id_str", std::to_string(status.id));
    out.field("full_text", status.text);
    out.field("truncated", false);
    out.key("display_text_range");
    out.beginArray();
    out.integer(status.displayStart);
    out.integer(status.displayEnd);
    out.endArray();

    // For a retweet, media comes from the inner status, while hashtags, mentions and links come
    // from the outer one, whose positions refer to the outer text.
    const Status& content = status.retweeted ? *status.retweeted : status;
    out.key("entities");
    out.beginObject();
    out.key("hashtags");
    out.beginArray();
    for (const auto& tag : status.hashtags) {
      out.beginObject();
      out.field("text", tag.text);
      out.indices(tag.start, tag.end);
      out.endObject();
    }
    out.endArray();
    out.key("symbols");
    out.beginArray();
    out.endArray();
    out.key("user_mentions");
    out.beginArray();
    for (const auto& mention : status.mentions) {
      out.beginObject();
      out.field("screen_name", mention.user->screenName);
      out.field("name", mention.user->name);
      out.field("id", std::stoll(mention.user->id));
      out.field("id_str", mention.user->id);
      out.indices(mention.start, mention.end);
      out.endObject();
    }
    out.endArray();
    out.key("urls");
    out.beginArray();
    for (const auto& link : status.urls) {
      out.beginObject();
      out.field("url", link.shortURL);
      out.field("expanded_url", link.expanded);
      out.field("display_url", link.display);
      out.indices(link.start, link.end);
      out.endObject();
    }
    out.endArray();
    if (!content.media.empty()) {
      out.key("media");
      out.beginArray();
      writeMedia(out, content, content.media.front());
      out.endArray();
    }
    out.endObject();
    // entities above carries the first item alone; the complete set of up to four appears here.
    // Both are left out when there is no media.
    if (!content.media.empty()) {
      out.key("extended_entities");
      out.beginObject();
      out.key("media");
      out.beginArray();
      for (const auto& item : content.media)
        writeMedia(out, content, item);
      out.endArray();
      out.endObject();
    }
    out.field("source", status.source);
    // makeStatus() sets replyToUser and replyToId together, so testing the pointer is enough
    // before the optional is dereferenced. Without a reply the five keys are still written, as
    // null.
    if (status.replyToUser) {
      out.field("in_reply_to_status_id", std::stoll(*status.replyToId));
      out.field("in_reply_to_status_id_str", *status.replyToId);
      out.field("in_reply_to_user_id", std::stoll(status.replyToUser->id));
      out.field("in_reply_to_user_id_str", status.replyToUser->id);
      out.field("in_reply_to_screen_name", status.replyToUser->screenName);
    } else {
      for (auto name : {"in_reply_to_status_id", "in_reply_to_status_id_str", "in_reply_to_user_id",
                        "in_reply_to_user_id_str", "in_reply_to_screen_name"}) {
        out.nullField(name);
      }
    }
    out.key("user");
    // Spliced in unparsed, so the author's JSON has to be one complete object; it keeps the
    // escaping chosen when the user was made.
    out.raw(status.author->json);
    out.nullField("geo");
    out.nullField("coordinates");
    out.nullField("place");
    out.nullField("contributors");
    if (status.retweeted) {
      out.key("retweeted_status");
      writeStatus(writer, *status.retweeted);
    }
    const Status* quoted = status.quoted ? status.quoted.get() : nullptr;
    out.field("is_quote_status", quoted != nullptr);
    if (quoted) {
      const std::string quotedId = std::to_string(quoted->id);
      const std::string expanded =
          "https://twitter.com/" + quoted->author->screenName + "/status/" + quotedId;
      out.field("quoted_status_id", quoted->id);
      out.field("quoted_status_id_str", quotedId);
      out.key("quoted_status_permalink");
      out.beginObject();
      out.field("url", status.quoteShortURL);
      out.field("expanded", expanded);
      out.field("display", expanded.substr(8, 24) + "…");
      out.endObject();
      out.key("quoted_status");
      writeStatus(writer, *quoted);
    }
    out.field("retweet_count", status.retweetCount);
    out.field("favorite_count", status.retweeted ? 0 : status.favoriteCount);
    out.field("favorited", status.favorited);
    out.field("retweeted", status.retweeted_);
    // The two flags appear just for statuses with a link or media, so clients also have to cope
    // with their absence.
    if (!status.urls.empty() || !content.media.empty()) {
      out.field("possibly_sensitive", status.sensitive);
      out.field("possibly_sensitive_appealable", false);
    }
    out.field("lang", status.lang);
    out.endObject();
  }

  // The Status tree lives just for this call, and the text returned is what remains. scratch_ has
  // to be cleared first, or the previous status would still be in front of this one.
  std::string statusJSON(Random& random, std::int64_t millis, const SampleUser& author,
                         const SampleUser* mustMention = nullptr) {
    auto status = makeStatus(random, millis, author, 0, mustMention);
    // Written into a reused buffer, then copied at its exact size: far fewer fresh pages.
    scratch_.Clear();
    JsonWriter writer(scratch_);
    writeStatus(writer, *status);
    return std::string(scratch_.GetString(), scratch_.GetSize());
  }

  std::string listJSON(Random& random, std::size_t index) {
    static constexpr std::array<const char*, 6> kNames{{"Friends", "C++ people", "Photographers 📷",
                                                        "ニュース", "قائمة القراءة",
                                                        "Work & projects"}};
    // Names repeat after six with a counter: index 6 becomes Friends 2 and index 12 Friends 3.
    const std::string name =
        kNames[index % kNames.size()] +
        (index >= kNames.size() ? " " + std::to_string(index / kNames.size() + 1) : "");
    std::string slug;
    for (char c : name) {
      const auto u = static_cast<unsigned char>(c);
      // Keeps ASCII letters and digits in lower case and turns a run of other characters into one
      // dash, with none at either end. C++ people becomes c-people and Work & projects becomes
      // work-projects. A name with no ASCII letter or digit leaves the slug empty, so the fourth
      // list falls back to list-4.
      if (std::isalnum(u) && u < 0x80) {
        slug += static_cast<char>(std::tolower(u));
      } else if (!slug.empty() && slug.back() != '-') {
        slug += '-';
      }
    }
    while (!slug.empty() && slug.back() == '-')
      slug.pop_back();
    if (slug.empty())
      slug = "list-" + std::to_string(index + 1);
    const std::int64_t millis = random.between(1300000000, 1780000000) * 1000ll;
    const std::int64_t id = snowflake(millis, 9, index);
    const SampleUser& owner = data.account_;
    JsonText json;
    JsonOut out(json.out().writer(), Escaping::minimal);
    out.beginObject();
    out.field("id", id);
    out.field("id_str", std::to_string(id));
    out.field("name", name);
    out.field("uri", "/" + owner.screenName + "/lists/" + slug);
    out.field("subscriber_count", random.between(0, 300));
    out.field("member_count", random.between(1, 500));
    out.field("mode", random.chance(70) ? "public" : "private");
    out.field("description", index % 2 ? "" : "Accounts worth reading & sharing");
    out.field("slug", slug);
    out.field("full_name", "@" + owner.screenName + "/" + slug);
    out.field("created_at", timestampFromMillis(millis));
    out.field("following", false);
    out.key("user");
    out.raw(owner.json);
    out.endObject();
    return json.text();
  }
};

SampleData::SampleData(SampleOptions options) : options_(std::move(options)) {
  Generator generator{*this};
  Random random{mix(options_.seed, 1)};
  // At least one user is made even when none is asked for, because randomUser() picks from users_
  // without checking for an empty pool.
  const std::size_t userCount = std::max<std::size_t>(options_.userCount, 1);
  users_.reserve(userCount);
  for (std::size_t i = 0; i < userCount; ++i)
    users_.push_back(generator.makeUser(i, random, false));
  account_ = generator.makeUser(0, random, true);

  // Newest first, walking back in time with irregular gaps.
  std::int64_t millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(options_.baseTime.time_since_epoch())
          .count();
  newestMillis_ = millis;
  homeStatuses_.reserve(options_.homeTimelineCount);
  for (std::size_t i = 0; i < options_.homeTimelineCount; ++i) {
    // A generator per status, derived from the seed and the index, keeps changes local: an extra
    // draw in one status does not shift the draws of the next. The ids are less independent, since
    // serial_ runs on through the whole sample.
    Random local{mix(options_.seed, 1000 + i)};
    const SampleUser& author = local.chance(5) ? account_ : generator.randomUser(local);
    homeStatuses_.push_back(generator.statusJSON(local, millis, author));
    // The gap is 20 to 900 seconds plus up to 999 milliseconds, so times strictly fall along the
    // timeline.
    millis -= local.between(20, 900) * 1000 + local.between(0, 999);
  }

  millis = newestMillis_ - 37000;
  mentionStatuses_.reserve(options_.mentionsCount);
  for (std::size_t i = 0; i < options_.mentionsCount; ++i) {
    // The changed seed keeps these draws apart from those of the home timeline. Passing account_
    // makes each of these statuses mention it, and gaps of ten minutes to over five and a half
    // hours spread them further back.
    Random local{mix(options_.seed ^ 0x6D656E74ull, i)};
    mentionStatuses_.push_back(
        generator.statusJSON(local, millis, generator.randomUser(local), &account_));
    millis -= local.between(600, 20000) * 1000 + local.between(0, 999);
  }

  Random listRandom{mix(options_.seed, 2)};
  for (std::size_t i = 0; i < options_.listCount; ++i)
    lists_.push_back(generator.listJSON(listRandom, i));
}

std::string SampleData::makeNewerStatus(TimePoint at) {
  Generator generator{*this};
  const std::int64_t wanted =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // Times keep rising even when the clock stands still or goes back: with the newest at 5000, a
  // wish for 5200 gives 6000 and one for 9000 gives 9000. The incremented serial_ seeds a
  // different draw for each call.
  newestMillis_ = std::max(wanted, newestMillis_ + 1000);
  Random local{mix(options_.seed ^ 0x6E6577ull, ++serial_)};
  return generator.statusJSON(local, newestMillis_, generator.randomUser(local));
}

std::string SampleData::ownedListsJSON() const {
  JsonText json;
  JsonOutput& out = json.out();
  out.startObject().key("lists").raw(joinArray(lists_));
  // Zero cursors in both directions mark this as the single page, so a client has nothing more to
  // fetch.
  out.key("next_cursor").integer(0).key("next_cursor_str").string("0");
  out.key("previous_cursor").integer(0).key("previous_cursor_str").string("0");
  out.endObject();
  return json.text();
}

std::string SampleData::verifyCredentialsJSON() const {
  // The account object plus the few keys only this reply carries.
  std::string json = account_.json;
  // Drops the closing brace so that more keys can follow; it is put back at the end. This relies
  // on the account's JSON ending in that brace with nothing after it.
  json.pop_back();
  json += ",\"followed_by\":false,\"suspended\":false,\"needs_phone_verification\":false";
  if (!homeStatuses_.empty()) {
    json += ",\"status\":";
    json += homeStatuses_.back();
  }
  json += '}';
  return json;
}

// Tries the account first, as it is not part of users_, then searches the users one by one. The
// pointer refers to this object's own storage, so it must not be kept longer than the SampleData;
// an unknown id gives null.
const SampleUser* SampleData::findUser(std::string_view id) const {
  if (account_.id == id)
    return &account_;
  auto found = std::ranges::find(users_, id, &SampleUser::id);
  return found == users_.end() ? nullptr : &*found;
}

std::string SampleData::joinArray(std::span<const std::string> items, std::size_t count) {
  return joinJsonArray(items, count);
}

}  // namespace tessary::emulator
