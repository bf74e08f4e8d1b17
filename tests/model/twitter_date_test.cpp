/*
 * Checks that dates in the form "Wed Oct 10 20:19:24 +0000 2018" turn into the right instants, and
 * instants into the right texts. Writing depends on the time zone of the process, so the tests
 * that write first put a TZ value in force through a scoped guard. Reading depends on the text and
 * is held against fixed Unix seconds, then byte by byte against a slow reference reader built on
 * the std::chrono calendar. Several tests feed written text back to the parser, so an error on
 * either side shows as a moved instant.
 */
#include "model/twitter_date.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {
namespace {

// Takes 64 bits because the dates here reach 253402300799 seconds, far past what 32 bits hold.
TimePoint fromUnix(std::int64_t seconds) {
  return TimePoint(std::chrono::seconds(seconds));
}

// Sets TZ for the scope of a test and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied into a string before setenv runs, since the pointer getenv returns
    // need not stay valid once the variable changes.
    if (const char* old = std::getenv("TZ"))
      previous_ = old;
    setenv("TZ", zone, 1);
    // The C library keeps the zone it last read from TZ; tzset makes it read the variable again,
    // and the destructor needs the same call for the same reason.
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      // A variable that was not set is removed, not set to "": an unset TZ means the system's
      // zone, while an empty one means UTC.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which the destructor must tell apart from a value that was
  // the empty string.
  std::optional<std::string> previous_;
};

TEST(TwitterDate, ParsesHonouringTheOffsetInTheText) {
  struct Case {
    const char* label;
    std::string_view text;
    // No value means that the parser must refuse the text.
    std::optional<std::int64_t> unixSeconds;
  };
  // The first three rows are one instant: 22:19:24 less 2:00 and 14:49:24 plus 5:30 both give
  // 20:19:24 UTC. The rows without a value differ from a readable date in one respect, so each
  // names one rule of the pattern.
  const Case cases[] = {
      {"utc", "Wed Oct 10 20:19:24 +0000 2018", 1539202764},
      {"positive offset", "Wed Oct 10 22:19:24 +0200 2018", 1539202764},
      {"negative offset with minutes", "Wed Oct 10 14:49:24 -0530 2018", 1539202764},
      {"leap day", "Thu Feb 29 00:00:00 +0000 2024", 1709164800},
      {"weekday is not checked", "Mon Oct 10 20:19:24 +0000 2018", 1539202764},
      {"iso form", "2018-10-10T20:19:24Z", std::nullopt},
      {"lower-case month", "Wed oct 10 20:19:24 +0000 2018", std::nullopt},
      {"one-digit day", "Wed Oct 1 20:19:24 +0000 2018", std::nullopt},
      {"no offset", "Wed Oct 10 20:19:24 2018", std::nullopt},
      {"hour 24", "Wed Oct 10 24:00:00 +0000 2018", std::nullopt},
      {"Feb 30", "Fri Feb 30 00:00:00 +0000 2018", std::nullopt},
      {"trailing text", "Wed Oct 10 20:19:24 +0000 2018 ", std::nullopt},
      {"the last year of the pattern", "Fri Dec 31 23:59:59 +0000 9999", 253402300799},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto parsed = parseTwitterDate(c.text);
    if (c.unixSeconds) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(*parsed, fromUnix(*c.unixSeconds));
    } else {
      EXPECT_FALSE(parsed.has_value());
    }
  }
}

TEST(TwitterDate, WritesEnglishNamesInTheZoneInForce) {
  struct Case {
    const char* zone;
    std::string_view expected;
  };
  // POSIX zone strings count west as positive, so "IST-5:30" lies east of UTC and is written
  // +0530, while "EST5" gives -0500. The CET string changes to summer time on the last Sunday of
  // March and back on the last of October, hence +0200 on 10 October.
  const Case cases[] = {
      {"UTC0", "Wed Oct 10 20:19:24 +0000 2018"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "Wed Oct 10 22:19:24 +0200 2018"},
      {"IST-5:30", "Thu Oct 11 01:49:24 +0530 2018"},
      {"EST5", "Wed Oct 10 15:19:24 -0500 2018"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedTimeZone zone(c.zone);
    // The extra 900 ms must be dropped, not rounded up: the text ends in :24, and reading it back
    // gives the whole second.
    const auto moment = fromUnix(1539202764) + std::chrono::milliseconds(900);
    const std::string text = formatTwitterDate(moment);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(parseTwitterDate(text), fromUnix(1539202764));
  }
}

// A zone whose offset has seconds moved the written instant: the offset went out in whole
// minutes while the wall time kept its seconds, so every save added them again.
TEST(TwitterDate, OffsetWithSecondsKeepsTheInstant) {
  struct Case {
    const char* zone;
    std::string_view expected;
  };
  // The wall time has to move by the same whole minutes that are written. At 53 min 28 s east the
  // text says +0053 and 20:19:24 + 0:53 = 21:12:24; a wall time of 21:12:52 would read back 28
  // seconds late. Less than a minute west still keeps its minus sign, as -0000.
  const Case cases[] = {
      {"ABC-00:00:30", "Wed Oct 10 20:19:24 +0000 2018"},
      {"ABC+00:00:30", "Wed Oct 10 20:19:24 -0000 2018"},
      {"LMT-0:53:28", "Wed Oct 10 21:12:24 +0053 2018"},
      {"LMT+4:56:02", "Wed Oct 10 15:23:24 -0456 2018"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedTimeZone zone(c.zone);
    TimePoint moment = fromUnix(1539202764);
    // Each round writes what the last one read, so even an error of a few seconds would grow and
    // change the text.
    for (int save = 0; save < 3; ++save) {
      const std::string text = formatTwitterDate(moment);
      EXPECT_EQ(text, c.expected);
      auto parsed = parseTwitterDate(text);
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(*parsed, fromUnix(1539202764));
      moment = *parsed;
    }
  }
}

// Nanosecond time points held only about 1678 to 2262, so dates outside did not parse.
TEST(TwitterDate, EveryYearOfThePatternParsesAndWritesBack) {
  struct Case {
    std::string_view text;
    std::int64_t unixSeconds;
  };
  const Case cases[] = {
      {"Sat Jan 01 00:00:00 +0000 0000", -62167219200},
      {"Wed Jan 01 00:00:00 +0000 1000", -30610224000},
      {"Sat Jan 01 12:00:00 +0000 1600", -11676052800},
      {"Thu Jan 01 00:00:00 +0000 2263", 9246182400},
      {"Fri Dec 31 23:59:59 +0000 9999", 253402300799},
  };
  // The texts carry +0000, so they can only come back unchanged when the zone in force is UTC.
  ScopedTimeZone zone("UTC0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parseTwitterDate(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, fromUnix(c.unixSeconds));
    EXPECT_EQ(formatTwitterDate(*parsed), c.text);
  }
}

// Found by fuzzing: the last hours of the year 9999 are the year 10000 east of UTC, and an
// offset can carry a text's instant past the pattern's years.
TEST(TwitterDate, MomentsAtTheEndsOfThePatternsYearsStayTextsThatReadBack) {
  ScopedTimeZone zone("XST-5:30");
  // This is 19:49:59 UTC, still in 9999, but 01:19:59 on 1 January 10000 in the zone set above.
  // Five digits do not fit the pattern, so the writer must fall back to UTC with +0000.
  const auto late = parseTwitterDate("Fri Dec 31 23:59:59 +0410 9999");
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(formatTwitterDate(*late), "Fri Dec 31 19:49:59 +0000 9999");
  EXPECT_EQ(parseTwitterDate(formatTwitterDate(*late)), late);
  // An ordinary moment is still written in the zone in force, so the fallback is confined to the
  // edge.
  EXPECT_EQ(formatTwitterDate(fromUnix(0)), "Thu Jan 01 05:30:00 +0530 1970");

  // The year in the text fits but the instant does not: 23:00 at -0200 is 01:00 UTC in the year
  // 10000, and 00:00 at +0100 is 23:00 UTC in the year before 0000.
  for (const char* past : {"Fri Dec 31 23:00:00 -0200 9999", "Sat Jan 01 00:00:00 +0100 0000"}) {
    SCOPED_TRACE(past);
    EXPECT_FALSE(parseTwitterDate(past).has_value());
  }
}

TEST(TwitterDate, ABatchWritesWhatSingleWritesDo) {
  // Across the two changes of a daylight-saving year, hour by hour and at the edges.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  std::vector<TimePoint> moments;
  // 1711846800 is 01:00 UTC on 31 March 2024, when this zone goes from +0100 to +0200; 1729990800
  // is the change back on 27 October. The step of 599 seconds divides neither a minute nor an
  // hour, so the samples fall on varying minutes and seconds.
  for (std::int64_t seconds = 1711846800 - 7200; seconds < 1711846800 + 7200; seconds += 599)
    moments.push_back(fromUnix(seconds));
  for (std::int64_t seconds = 1729990800 - 7200; seconds < 1729990800 + 7200; seconds += 599)
    moments.push_back(fromUnix(seconds));
  // The steps above miss the exact changes, so the last second before and the first second after
  // are added. They also send the batch from October back to March, so it cannot rely on moments
  // in ascending order.
  for (std::int64_t edge : {1711846799, 1711846800, 1729990799, 1729990800})
    moments.push_back(fromUnix(edge));
  std::vector<std::string> single;
  for (auto moment : moments)
    single.push_back(formatTwitterDate(moment));
  // The batch is not passed to formatTwitterDate; it can act only by being alive. The single texts
  // must therefore be made before this line, or both sides would be written under it.
  const ZoneOffsetBatch batch;
  for (std::size_t i = 0; i < moments.size(); ++i) {
    SCOPED_TRACE(single[i]);
    EXPECT_EQ(formatTwitterDate(moments[i]), single[i]);
  }
}

// The pattern read part by part with the standard library's calendar: what parseTwitterDate
// must answer for every text.
std::optional<std::int64_t> unixSecondsByReference(std::string_view text) {
  using namespace std::chrono;
  constexpr std::string_view shape = "Aaa Aaa 00 00:00:00 +0000 0000";
  // The length is checked first, so every fixed position read below lies inside the text.
  if (text.size() != shape.size())
    return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    // Letter places let any byte through here; the name tables below decide on them. Digit and
    // sign places are settled now.
    const bool fits = shape[i] == '0'                      ? c >= '0' && c <= '9'
                      : shape[i] == '+'                    ? c == '+' || c == '-'
                      : shape[i] == 'A' || shape[i] == 'a' ? true
                                                           : c == shape[i];
    if (!fits)
      return std::nullopt;
  }
  constexpr std::array<std::string_view, 7> dayNames{"Sun", "Mon", "Tue", "Wed",
                                                     "Thu", "Fri", "Sat"};
  constexpr std::array<std::string_view, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The weekday must be one of the seven names but is not compared with the date, so a wrong day
  // name is still readable.
  if (std::find(dayNames.begin(), dayNames.end(), text.substr(0, 3)) == dayNames.end())
    return std::nullopt;
  const auto month = std::find(monthNames.begin(), monthNames.end(), text.substr(4, 3));
  if (month == monthNames.end())
    return std::nullopt;
  // Called only for places already known to hold digits, and at most four of them, so std::stoi
  // can neither throw nor overflow.
  auto number = [&text](std::size_t at, std::size_t count) {
    return std::stoi(std::string(text.substr(at, count)));
  };
  const year_month_day date{
      year{number(26, 4)},
      std::chrono::month{static_cast<unsigned>(month - monthNames.begin() + 1)},
      day{static_cast<unsigned>(number(8, 2))}};
  const int hour = number(11, 2);
  const int minute = number(14, 2);
  const int second = number(17, 2);
  const int offsetMinutes = number(23, 2);
  // Refuses dates such as 30 February before sys_days converts them. Second 60 is refused too, but
  // the hours of the offset have no limit: +9959 is readable.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59 || offsetMinutes > 59)
    return std::nullopt;
  // The sign covers hours and minutes together: -0530 is minus 330 minutes, not minus 5 hours plus
  // 30 minutes.
  const auto offset = (text[20] == '-' ? -1 : 1) * (hours{number(21, 2)} + minutes{offsetMinutes});
  const auto moment = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} - offset;
  // floor rounds towards the past, which matters before 1970. One hour before the year 0000, a
  // cast that truncates would give 1 January 0000 and let the moment through.
  const int universalYear = static_cast<int>(year_month_day{floor<days>(moment)}.year());
  if (universalYear < 0 || universalYear > 9999)
    return std::nullopt;
  return duration_cast<seconds>(moment.time_since_epoch()).count();
}

// Every byte value at every place of dates near the pattern's edges (the first and last
// moments, a leap day, offsets that carry a moment past the years), and every length around
// the pattern's.
TEST(TwitterDate, ParsesAsThePatternReadsForEveryByteAtEveryPlace) {
  // Some bases are refused as they stand, such as 23:00:00 -0100 in 9999, next to the accepted
  // 22:59:59 -0100. Changing one byte then crosses the limit in both directions.
  const std::string bases[] = {
      "Wed Dec 16 12:00:00 +0000 2026", "Fri Dec 31 23:59:59 +0410 9999",
      "Sat Jan 01 00:00:00 +0000 0000", "Thu Feb 29 00:00:00 -1200 2024",
      "Sun Mar 01 09:05:07 +9959 1900", "Mon Jan 01 00:30:00 +0100 0000",
      "Fri Dec 31 22:59:59 -0100 9999", "Fri Dec 31 23:00:00 -0100 9999",
  };
  int parsed = 0;
  for (const std::string& base : bases) {
    for (std::size_t at = 0; at < base.size(); ++at) {
      std::string text = base;
      for (int byte = 0; byte < 256; ++byte) {
        text[at] = static_cast<char>(byte);
        SCOPED_TRACE(text);
        const auto expected = unixSecondsByReference(text);
        parsed += expected.has_value();
        const auto moment = parseTwitterDate(text);
        ASSERT_EQ(moment.has_value(), expected.has_value());
        if (expected) {
          EXPECT_EQ(*moment, fromUnix(*expected));
        }
      }
    }
    // Lengths run from 0 to two past the pattern. The added zeros are digits, so a longer text
    // looks like a longer year and must be refused for its length.
    for (std::size_t length = 0; length <= base.size() + 2; ++length) {
      const std::string text = (base + "00").substr(0, length);
      SCOPED_TRACE(text);
      EXPECT_EQ(parseTwitterDate(text).has_value(), unixSecondsByReference(text).has_value());
    }
  }
  // Agreement on refusals alone would prove little, so a good number of the changed texts must
  // have been readable.
  EXPECT_GT(parsed, 500);
}

}  // namespace
}  // namespace tessary
