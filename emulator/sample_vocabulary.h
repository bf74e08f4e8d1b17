// The sample world's vocabulary: its deterministic random numbers, the sentences, hashtags,
// links, sources and people its statuses are made of, the service's id and date forms, and
// the shapes a status is built in before it is written as the API's JSON. Only the sample's
// generator (sample_data.cpp) includes it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "emulator/sample_data.h"

namespace tessary::emulator::sample_vocabulary {

// splitmix64: tiny, portable and identical on every standard library, unlike <random>'s
// distributions.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(high - low + 1)));
  }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }
};

inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  Random r{a ^ (b * 0xD1B54A32D192ED03ull)};
  return r.next();
}

// How a status's strings are escaped. The service has sent both: raw UTF-8, and ASCII-only
// text with "\/" and \u escapes (surrogate pairs for emoji). Readers must take either.
using Escaping = JsonEscaping;

// The API objects are long runs of "key": value; these shorthands over JsonOutput keep them
// readable. Keys are literals.
class JsonOut {
 public:
  JsonOut(JsonWriter& writer, Escaping escaping) : out_(writer, escaping) {}

  void beginObject() { out_.startObject(); }
  void endObject() { out_.endObject(); }
  void beginArray() { out_.startArray(); }
  void endArray() { out_.endArray(); }
  void key(std::string_view name) { out_.key(name); }
  void string(std::string_view text) { out_.string(text); }
  void integer(std::int64_t value) { out_.integer(value); }
  void boolean(bool value) { out_.boolean(value); }
  void null() { out_.null(); }
  // An object written earlier, as the value of the current key.
  void raw(std::string_view json) { out_.raw(json); }
  void field(std::string_view name, std::string_view text) { key(name), string(text); }
  void field(std::string_view name, const char* text) { key(name), string(text); }
  void field(std::string_view name, std::int64_t value) { key(name), integer(value); }
  void field(std::string_view name, long long value) {
    key(name), integer(static_cast<std::int64_t>(value));
  }
  void field(std::string_view name, int value) { key(name), integer(value); }
  void field(std::string_view name, bool value) { key(name), boolean(value); }
  void nullField(std::string_view name) { key(name), null(); }
  void indices(std::int64_t start, std::int64_t end) {
    key("indices");
    beginArray();
    integer(start);
    integer(end);
    endArray();
  }

 private:
  JsonOutput out_;
};

inline std::int64_t codePointCount(std::string_view text) {
  return std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// The service escapes only these three in tweet text.
inline std::string escapeHTML(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

struct Sentence {
  const char* text;
  const char* lang;
};

inline constexpr std::array<Sentence, 30> kSentences{{
    {"Shipping the new build today. Fingers crossed 🤞", "en"},
    {"Coffee first, then code ☕️", "en"},
    {"Fish & chips on the pier, 10/10 would recommend", "en"},
    {"if (a < b && c > d) { return; } // still my favourite bug", "en"},
    {"東京は今日もいい天気です。散歩に行ってきます🌸", "ja"},
    {"新しいカフェを見つけた！ラテアートが最高", "ja"},
    {"今天的会议终于结束了，晚上吃火锅🍲", "zh"},
    {"오늘 저녁은 떡볶이 먹을 거예요", "ko"},
    {"مساء الخير من القاهرة 🌙 الطقس جميل اليوم", "ar"},
    {"قراءة كتاب جديد عن تاريخ الأندلس", "ar"},
    {"שבת שלום לכולם! 🕯️", "iw"},
    {"הקוד עובד, אל תגעו בו", "iw"},
    {"Ελπίζω να έχετε μια υπέροχη μέρα!", "el"},
    {"Привет из Санкт-Петербурга ❄️", "ru"},
    {"Les croissants de ce matin étaient parfaits 🥐", "fr"},
    {"Family: 👨‍👩‍👧‍👦 flags: 🇧🇷🇯🇵🇩🇪 thumbs: 👍🏽👋🏿",
     "en"},
    {"Line one\nLine two\n\nLine four after a blank line", "en"},
    {"Windows line endings\r\nare still out there\r\n", "en"},
    {"Thread 🧵 1/3: how we cut our build time in half", "en"},
    {"Reminder: <br> is not a closing tag", "en"},
    {"50% off today only — use code SAVE50 >>> link below", "en"},
    {"Mixed: English, العربية, and 日本語 in one tweet", "en"},
    {"Zero\u200bwidth space and a non-breaking\u00a0space", "en"},
    {"Deploy went green ✅ rollback plan: 🙃", "en"},
    {"Sunset over the harbour tonight. No filter.", "en"},
    {"Reading \"The Pragmatic Programmer\" again, still holds up", "en"},
    {"Q: what's 2 > 1? A: true, unless it's a string", "en"},
    {"Back from the mountains 🏔️\n\nPhotos soon", "en"},
    {"Guten Morgen! Heute regnet es wieder ☔", "de"},
    {"Bom dia! Café com pão de queijo 🇧🇷", "pt"},
}};

// Text that the service would never double-escape: numeric and named references, sent as is.
inline constexpr std::array<const char*, 10> kReferences{{
    "It&#39;s here",
    "&#8220;quoted&#8221;",
    "launch &#x1F680; &#X2764;",
    "&quot;hello&quot; &apos;world&apos;",
    "price&nbsp;&diams;&nbsp;10",
    "&amp;lt;not a tag&amp;gt;",
    "bad &#55296; surrogate",
    "&unknown; entity stays",
    "&amp is not closed",
    "&#1114112; too large",
}};

inline constexpr std::array<const char*, 10> kHashtags{{"buildinpublic", "cpp", "coffee", "東京",
                                                        "مرحبا", "photography", "100DaysOfCode",
                                                        "Linux", "opensource", "שלום"}};

inline constexpr std::array<const char*, 6> kSources{{
    "<a href=\"https://mobile.twitter.com\" rel=\"nofollow\">Twitter Web App</a>",
    "<a href=\"http://twitter.com/download/iphone\" rel=\"nofollow\">Twitter for iPhone</a>",
    "<a href=\"http://twitter.com/download/android\" rel=\"nofollow\">Twitter for Android</a>",
    "<a href=\"https://about.twitter.com/products/tweetdeck\" rel=\"nofollow\">TweetDeck</a>",
    "<a href=\"https://buffer.com\" rel=\"nofollow\">Buffer</a>",
    "<a href=\"https://example.org/bot\" rel=\"nofollow\">Ünïcode Bot &amp; Co</a>",
}};

inline constexpr std::array<const char*, 4> kLinks{{
    "https://www.example.com/articles/2026/12/building-fast-parsers?utm_source=twitter",
    "https://github.com/example/project/pull/1234",
    "https://example.org/日本語/ページ",
    "https://blog.example.net/posts/a-very-long-title-that-will-be-shortened-for-display",
}};

struct Persona {
  const char* name;
  const char* screenName;
  const char* location;
  const char* description;
};

inline constexpr std::array<Persona, 24> kPersonas{{
    {"Ana Lima", "analima", "São Paulo, Brasil", "Engineer. Runner. Coffee & code."},
    {"Jonas Weber", "jweber_dev", "Berlin", "Compilers, trains, and bad puns."},
    {"佐藤 花子", "sato_hanako", "東京", "写真とカメラが好きです📷"},
    {"李明", "liming_cn", "上海", "程序员 / 摄影爱好者"},
    {"محمد العلي", "m_alali", "الرياض", "مطور برمجيات | قارئ نهم"},
    {"נועה כהן", "noa_cohen", "תל אביב", "מעצבת ממשקים 🎨"},
    {"Zoë Ødegård 🌿", "zoe_odegard", "Oslo", "Plants, maps and open data."},
    {"Kwame Mensah", "kwamemensah", "Accra", "Building payments for everyone."},
    {"Priya Raman", "priyaraman", "Bengaluru", "SRE. On call more often than not."},
    {"김민지", "minji_kim", "서울", "개발자 👩‍💻"},
    {"Ελένη Παππά", "eleni_p", "Αθήνα", "Mathematics teacher."},
    {"Émile Dubois", "emiledubois", "Lyon", "Boulanger le matin, développeur le soir."},
    {"Sam O'Neill", "samoneill", "Dublin", "Opinions <mine> & mine alone"},
    {"Lucía Fernández", "luciafdz", "", ""},
    {"Tessary News", "tessarynews", "Worldwide", "Headlines as they happen. Not affiliated."},
    {"Ahmed Hassan", "ahmed_h", "القاهرة", "Photographer | مصور"},
    {"Yuki Tanaka", "yuki_t", "大阪", "Gamedev. 🎮"},
    {"Olivia Brown", "oliviab", "London, UK", "Writer.\nReader.\nTea drinker."},
    {"Dmitri Volkov", "dvolkov", "Москва", "Backend, databases, chess."},
    {"Fatima Zahra", "fatimazahra", "Casablanca", "Data science & couscous"},
    {"Chen Wei 陈伟", "chenwei", "Taipei", "Hardware hacker"},
    {"Ingrid Berg", "ingridberg", "Stockholm", "UX research"},
    {"Mateo Rossi", "mateorossi", "Milano", "Designer ✏️"},
    {"Amara Okafor", "amaraokafor", "Lagos", "Product manager. Afrobeats on repeat."},
}};

inline constexpr std::array<const char*, 7> kDays{
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}};
inline constexpr std::array<const char*, 12> kMonths{
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}};
inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

inline std::string randomCode(Random& random, int length) {
  std::string code;
  for (int i = 0; i < length; ++i)
    code += kAlphabet[random.below(sizeof kAlphabet - 1)];
  return code;
}

inline std::string timestampFromMillis(std::int64_t millis) {
  return formatTwitterTimestamp(TimePoint{std::chrono::milliseconds{millis}});
}

// Ids follow the service's layout: milliseconds since its epoch, then worker and sequence.
inline std::int64_t snowflake(std::int64_t millis, std::uint64_t worker, std::uint64_t serial) {
  constexpr std::int64_t kEpoch = 1288834974657;
  // Accounts older than the id scheme still get positive ids, as the real service gives them.
  millis = std::max(millis, kEpoch);
  return ((millis - kEpoch) << 22) | static_cast<std::int64_t>((worker & 0x3FF) << 12) |
         static_cast<std::int64_t>(serial & 0xFFF);
}

inline std::int64_t popularCount(Random& random) {
  switch (random.below(20)) {
    case 0:
      return random.between(16777217, 90000000);  // beyond single precision
    case 1:
    case 2:
      return random.between(100000, 5000000);
    default:
      return random.between(0, 5000);
  }
}

struct MediaItem {
  std::int64_t id = 0;
  std::string type;  // photo, video, animated_gif
  std::string key;
  int width = 0;
  int height = 0;
  int ratioW = 16;
  int ratioH = 9;
  bool misspeltRatio = false;
  int durationMillis = 0;
};

struct Mention {
  const SampleUser* user;
  std::int64_t start, end;
};

struct Tagged {
  std::string text;
  std::int64_t start, end;
};

struct Link {
  std::string shortURL, expanded, display;
  std::int64_t start, end;
};

struct Status {
  std::int64_t id = 0;
  std::int64_t millis = 0;
  const SampleUser* author = nullptr;
  std::string text;
  std::int64_t displayStart = 0, displayEnd = 0;
  std::vector<Tagged> hashtags;
  std::vector<Mention> mentions;
  std::vector<Link> urls;
  std::vector<MediaItem> media;
  std::string mediaShortURL;
  std::int64_t mediaStart = 0, mediaEnd = 0;
  const char* source = "";
  const char* lang = "en";
  std::optional<std::string> replyToId;
  const SampleUser* replyToUser = nullptr;
  std::unique_ptr<Status> retweeted;
  std::unique_ptr<Status> quoted;
  std::string quoteShortURL;
  std::int64_t retweetCount = 0, favoriteCount = 0;
  bool favorited = false, retweeted_ = false, sensitive = false;
  Escaping escaping = Escaping::minimal;
};

class TextBuilder {
 public:
  std::pair<std::int64_t, std::int64_t> append(std::string_view piece) {
    const std::int64_t start = length_;
    text_ += piece;
    length_ += codePointCount(piece);
    return {start, length_};
  }
  std::int64_t length() const { return length_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  std::int64_t length_ = 0;
};

}  // namespace tessary::emulator::sample_vocabulary
