#include "model/tweet.h"

#include <array>
#include <random>

#include "model/html_entities.h"
#include "model/try.h"
#include "model/twitter_date.h"
#include "model/web_address.h"

namespace tessary {

namespace {

std::mutex serviceAddressMutex;
std::string& serviceAddressStorage() {
  static std::string address = "https://twitter.com";
  return address;
}

// "&" written as "&amp;": the reader decodes "full_text" once, so this gives back exactly
// the text that was written.
std::string escapeAmpersands(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '&') {
      result.append("&amp;");
    } else {
      result.push_back(c);
    }
  }
  return result;
}

void writeOptionalString(JsonOutput& out, std::string_view key,
                         const std::optional<std::string>& value) {
  out.key(key);
  if (value) {
    out.string(*value);
  } else {
    out.null();
  }
}

}  // namespace

void setServiceWebAddress(std::string address) {
  std::lock_guard lock(serviceAddressMutex);
  serviceAddressStorage() = std::move(address);
}

std::string serviceWebAddress() {
  std::lock_guard lock(serviceAddressMutex);
  return serviceAddressStorage();
}

std::string makeUUID() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::array<unsigned char, 16> bytes;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t word = generator();
    for (std::size_t j = 0; j < 8; ++j)
      bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // Formatted by hand: every tweet made by a reader starts with one, so it is on the hot path.
  constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

Tweet::Tweet() : id(makeUUID()), createdAt(std::chrono::system_clock::now()) {}

const std::string& Tweet::url() const {
  std::call_once(urlOnce_, [this] {
    std::string service = serviceWebAddress();
    if (!user) {
      url_ = std::move(service);
      return;
    }
    std::string page = service + "/" + user->username + "/status/" + id;
    url_ = isValidWebAddress(page) ? std::move(page) : std::move(service);
  });
  return url_;
}

Decoded<TweetPtr> readTweet(JsonElement value, const ReadContext& context) {
  auto object = JsonObjectReader::from(value, context);
  if (!object)
    return std::unexpected(std::move(object.error()));
  auto tweet = std::make_shared<Tweet>();
  TESSARY_TRY(tweet->id, object->requiredString("id_str"));
  tweet->text = decodeHTMLEntities(object->lenientString("full_text").value_or(""));
  User user;
  TESSARY_TRY(user, object->requiredRecord(
                        "user", [](JsonElement element, const ReadContext& nestedContext) {
                          return readUser(element, nestedContext);
                        }));
  tweet->user = std::move(user);
  tweet->isNSFW = object->lenientBool("possibly_sensitive").value_or(false);
  TESSARY_TRY(tweet->favorites, object->requiredCount("favorite_count"));
  TESSARY_TRY(tweet->retweets, object->requiredCount("retweet_count"));
  TESSARY_TRY(tweet->isFavorited, object->requiredBool("favorited"));
  TESSARY_TRY(tweet->isRetweeted, object->requiredBool("retweeted"));
  if (auto retweet = object->lenientRecord("retweeted_status", readTweet)) {
    tweet->retweet = std::move(*retweet);
  }
  tweet->entities = object->lenientRecord("entities", readEntities);
  tweet->extendedEntities = object->lenientRecord("extended_entities", readEntities);
  std::string createdAt;
  TESSARY_TRY(createdAt, object->requiredString("created_at"));
  tweet->createdAt = parseTwitterDate(createdAt).value_or(context.clock());
  TESSARY_TRY(tweet->source, object->requiredString("source"));
  tweet->quoteID = object->lenientString("quoted_status_id_str");
  tweet->permalinks.emplace();
  if (auto permalink = object->lenientRecord("quoted_status_permalink", readPermalink)) {
    tweet->permalinks->push_back(std::move(*permalink));
  }
  tweet->replyID = object->lenientString("in_reply_to_status_id_str");
  tweet->replyUser = object->lenientString("in_reply_to_screen_name");
  return TweetPtr(std::move(tweet));
}

Encoded writeTweet(JsonWriter& writer, const Tweet& tweet) {
  JsonOutput out(writer);
  out.startObject();
  out.key("id_str").string(tweet.id);
  out.key("full_text");
  if (tweet.text.find('&') == std::string::npos) {
    out.string(tweet.text);  // nothing to escape: no copy
  } else {
    out.string(escapeAmpersands(tweet.text));
  }
  out.key("favorite_count").integer(tweet.favorites);
  out.key("retweet_count").integer(tweet.retweets);
  out.key("favorited").boolean(tweet.isFavorited);
  out.key("retweeted").boolean(tweet.isRetweeted);
  out.key("created_at").string(formatTwitterDate(tweet.createdAt));
  out.key("source").string(tweet.source);
  out.key("possibly_sensitive").boolean(tweet.isNSFW);
  writeOptionalString(out, "quoted_status_id_str", tweet.quoteID);
  writeOptionalString(out, "in_reply_to_status_id_str", tweet.replyID);
  out.key("lang").string(tweet.language);
  for (auto [key, entities] : {std::pair{"entities", &tweet.entities},
                               std::pair{"extended_entities", &tweet.extendedEntities}}) {
    out.key(key);
    if (!out.ok())
      break;
    if (*entities) {
      out.nested(writeEntities(writer, **entities));
    } else {
      out.null();
    }
  }
  out.key("user");
  if (tweet.user && out.ok()) {
    out.nested(writeUser(writer, *tweet.user));
  } else {
    out.null();
  }
  // The reader takes one permalink object under this key, so the first permalink is
  // written as that object; an array here would be dropped on reading.
  out.key("quoted_status_permalink");
  if (tweet.permalinks && !tweet.permalinks->empty() && out.ok()) {
    out.nested(writePermalink(writer, tweet.permalinks->front()));
  } else {
    out.null();
  }
  out.key("retweeted_status");
  if (tweet.retweet && out.ok()) {
    out.nested(writeTweet(writer, *tweet.retweet));
  } else {
    out.null();
  }
  writeOptionalString(out, "in_reply_to_screen_name", tweet.replyUser);
  out.endObject();
  return out.result();
}

}  // namespace tessary
