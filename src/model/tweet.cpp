/*
 * Reads a tweet from JSON, writes it back in the cache form and works out its page address.
 * readTweet hands its input to one template, which fills an unfilled Tweet key by key, calls
 * itself for a retweet and returns a pointer to const. writeTweet goes the other way on a single
 * JsonWriter and leaves user, entities, permalink and retweet to nested writers. The service
 * address is process-wide state behind a mutex; Tweet::url() takes it once per tweet, so it has to
 * be set before the first call.
 */
#include "model/tweet.h"

#include <array>
#include <random>

#include "base/mutex.h"

#include "model/field_reading.h"
#include "model/html_entities.h"
#include "model/twitter_date.h"
#include "model/web_address.h"

namespace tessary {

namespace {

struct ServiceAddress {
  Mutex mutex;
  std::string address GUARDED_BY(mutex) = "https://twitter.com";
};

// The local static is built on the first call, once even when several threads arrive together, so
// it does not depend on the order in which globals are initialized.
ServiceAddress& serviceAddress() {
  static ServiceAddress service;
  return service;
}

// "&" written as "&amp;": the reader decodes "full_text" once, so this gives back exactly
// the text that was written.
std::string escapeAmpersands(std::string_view text) {
  std::string result;
  // Each "&" adds four bytes, so the 16 spare bytes take four of them before the string has to
  // grow.
  result.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '&') {
      // The text "&lt;" is written as "&amp;lt;", which one decoding turns back into "&lt;";
      // written as it stands, it would come back as "<".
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
  ServiceAddress& service = serviceAddress();
  MutexLock lock(service.mutex);
  service.address = std::move(address);
}

std::string serviceWebAddress() {
  ServiceAddress& service = serviceAddress();
  // The copy is made under the lock; a returned reference would let a caller read the string while
  // setServiceWebAddress replaces it.
  MutexLock lock(service.mutex);
  return service.address;
}

// Two 64-bit words fill the 16 bytes, low byte first. Each thread has its own generator, so calls
// need no lock.
std::string makeUUID() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::array<unsigned char, 16> bytes;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t word = generator();
    for (std::size_t j = 0; j < 8; ++j)
      bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
  }
  // The low four bits stay random: 0xAB becomes 0x4B, so the digit after the second dash is 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  // 0xFF becomes 0xBF and 0x00 becomes 0x80, so the digit after the third dash is 8, 9, A or B.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // Formatted by hand: every tweet made by a reader starts with one, so it is on the hot path.
  constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits; 32 digits and four dashes
    // fill the 36 characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

Tweet::Tweet() : id(makeUUID()), createdAt(systemClock()()) {}

// One thread fills url_ while others wait in call_once, and the string is not touched afterwards,
// so a reference can be returned without a lock. A later change of the service address does not
// reach a tweet whose url was already asked for.
const std::string& Tweet::url() const {
  std::call_once(urlOnce_, [this] {
    std::string service = serviceWebAddress();
    if (!user) {
      url_ = std::move(service);
      return;
    }
    // Username "ann" and id "42" add "/ann/status/42" to the service address. Building the page
    // copies service, which is therefore still whole as the fallback below; a username with a
    // space, for one, leads there.
    std::string page = service + "/" + user->username + "/status/" + id;
    url_ = isValidWebAddress(page) ? std::move(page) : std::move(service);
  });
  return url_;
}

namespace {

template <class Value>
Decoded<TweetPtr> readTweetFrom(Value value, const ReadContext& context) {
  // A key's position here is the step number the switch below uses, so the two must change
  // together. The steps listed at the end are the ones whose cases report a failure through a
  // required reader; the others have a fallback.
  static constexpr FieldTable<17> kTable{
      {"id_str", "full_text", "user", "possibly_sensitive", "favorite_count", "retweet_count",
       "favorited", "retweeted", "retweeted_status", "entities", "extended_entities", "created_at",
       "source", "quoted_status_id_str", "quoted_status_permalink", "in_reply_to_status_id_str",
       "in_reply_to_screen_name"},
      steps({0, 2, 4, 5, 6, 7, 11, 12})};
  // Made with its control block in one allocation, and with no identifier or date of its
  // own: the reply gives both, or the read fails.
  auto tweet = std::make_shared<Tweet>(Tweet::unfilled);
  bool createdAtParsed = false;
  auto failure = readFields(value, kTable, [&](int step, Value& field, FieldFailure& fail) {
    const std::string_view key = kTable.keys[static_cast<std::size_t>(step)];
    switch (step) {
      case 0:
        return fail.at(step, requiredString(field, key, context, tweet->id));
      case 1: {
        std::string_view text;
        // A "full_text" that is not a string is skipped: the text stays empty and the tweet is
        // still read.
        if (!field.string(text)) {
          field.skip();
        } else if (context.carriageReturns == CarriageReturns::remove &&
                   text.find('\r') != std::string_view::npos) {
          tweet->text = decodeHTMLEntities(takeString(text, context));
        } else {
          tweet->text = decodeHTMLEntities(text);
        }
        return;
      }
      case 2: {
        User user;
        fail.at(step, requiredRecord(field, key, context, user, [](Value& v, const ReadContext& c) {
                  return readUser(v, c);
                }));
        tweet->user = std::move(user);
        return;
      }
      case 3:
        tweet->isNSFW = lenientBool(field).value_or(false);
        return;
      case 4:
        return fail.at(step, requiredCount(field, key, tweet->favorites));
      case 5:
        return fail.at(step, requiredCount(field, key, tweet->retweets));
      case 6:
        return fail.at(step, requiredBool(field, key, tweet->isFavorited));
      case 7:
        return fail.at(step, requiredBool(field, key, tweet->isRetweeted));
      case 8:
        // The nested tweet goes through this same function and may hold a retweet of its own. When
        // lenientRecord yields nothing, the pointer stays null and the outer tweet is kept.
        if (auto retweet = lenientRecord(field, context, [](Value& v, const ReadContext& c) {
              return readTweetFrom(v, c);
            })) {
          tweet->retweet = std::move(*retweet);
        }
        return;
      case 9:
      case 10: {
        auto entities = lenientRecord(
            field, context, [](Value& v, const ReadContext& c) { return readEntities(v, c); });
        (step == 9 ? tweet->entities : tweet->extendedEntities) = std::move(entities);
        return;
      }
      case 11: {
        std::string_view text;
        // Only a value that is not a string is a failure here, and requiredString is called to
        // report it like the other keys; its output is thrown away. A string that is no date
        // leaves createdAtParsed false, and the clock is used after the read.
        if (!field.string(text)) {
          std::string ignored;
          return fail.at(step, requiredString(field, key, context, ignored));
        }
        std::optional<TimePoint> parsed;
        if (context.carriageReturns == CarriageReturns::remove &&
            text.find('\r') != std::string_view::npos) {
          parsed = parseTwitterDate(takeString(text, context));
        } else {
          parsed = parseTwitterDate(text);
        }
        if (parsed) {
          tweet->createdAt = *parsed;
          createdAtParsed = true;
        }
        return;
      }
      case 12:
        return fail.at(step, requiredString(field, key, context, tweet->source));
      case 13:
        tweet->quoteID = lenientString(field, context);
        return;
      case 14:
        if (auto permalink = lenientRecord(field, context, [](Value& v, const ReadContext& c) {
              return readPermalink(v, c);
            })) {
          // emplace starts a new vector, so a tweet read here holds at most one permalink.
          tweet->permalinks.emplace().push_back(std::move(*permalink));
        }
        return;
      case 15:
        tweet->replyID = lenientString(field, context);
        return;
      // Step 16, "in_reply_to_screen_name".
      default:
        tweet->replyUser = lenientString(field, context);
        return;
    }
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  if (!createdAtParsed)
    tweet->createdAt = context.clock();  // a "created_at" that does not parse
  // A tweet that was read has a list of permalinks, perhaps an empty one, while a default Tweet
  // has none; writeTweet writes null for both.
  if (!tweet->permalinks)
    tweet->permalinks.emplace();
  return TweetPtr(std::move(tweet));
}

}  // namespace

Decoded<TweetPtr> readTweet(JsonInput input, const ReadContext& context) {
  return input.read<TweetPtr>([&](auto& value) { return readTweetFrom(value, context); });
}

Encoded writeTweet(JsonWriter& writer, const Tweet& tweet) {
  JsonOutput out(writer);
  out.startObject();
  JsonFields fields(out);
  fields.string<"id_str">(tweet.id);
  if (tweet.text.find('&') == std::string::npos) {
    fields.string<"full_text">(tweet.text);  // nothing to escape: no copy
  } else {
    fields.string<"full_text">(escapeAmpersands(tweet.text));
  }
  // formatTwitterDate returns a view into this buffer, so it must live until the chain below has
  // written it. The fraction of a second is dropped, so a cached date reads back as the whole
  // second.
  TwitterDateText date;
  fields.integer<"favorite_count">(tweet.favorites)
      .integer<"retweet_count">(tweet.retweets)
      .boolean<"favorited">(tweet.isFavorited)
      .boolean<"retweeted">(tweet.isRetweeted)
      .string<"created_at">(formatTwitterDate(tweet.createdAt, date))
      .string<"source">(tweet.source)
      .boolean<"possibly_sensitive">(tweet.isNSFW)
      .stringOrNull<"quoted_status_id_str">(tweet.quoteID)
      .stringOrNull<"in_reply_to_status_id_str">(tweet.replyID)
      .string<"lang">(tweet.language);
  fields.end();
  // The pairs point at the tweet's own optionals, so no entities are copied; the first star below
  // follows the pointer, the second opens the optional.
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
  // Nested writers use the same JsonWriter, so ok() is asked first and none is started once the
  // output has failed.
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
  // Writes the whole retweet in the same form, including any retweet inside it, so the depth
  // follows the chain.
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
