#include "model/twitter_date.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

namespace tessary {

namespace {

constexpr std::array<std::string_view, 7> dayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "00" "01" ... "99", one after another.
constexpr std::array<char, 200> digitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool isLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
  constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The civil date of a day count from 1970-01-01 (proleptic Gregorian).
struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1...12
  unsigned day;    // 1...31
};

CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
  return value / divisor - (value % divisor < 0);
}

// The time zone's offset from UTC at `seconds` since 1970, in seconds east.
long zoneOffsetAt(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr)
    return 0;
  return local.tm_gmtoff;
}

}  // namespace

// The offsets met during one batch of writes, per hour of UTC. An hour whose two ends share
// an offset has no change of offset inside it (zones change at most once in any hour), so
// every date in it takes that offset without asking the zone again.
struct ZoneOffsetMemo {
  struct Hour {
    std::int64_t hour = INT64_MIN;
    long offset = 0;
    bool stable = false;
  };
  std::array<Hour, 32> hours{};

  long offsetAt(std::int64_t seconds) {
    const std::int64_t hour = floorDiv(seconds, 3600);
    Hour& slot = hours[static_cast<std::size_t>(hour) % hours.size()];
    if (slot.hour != hour) {
      slot.hour = hour;
      slot.offset = zoneOffsetAt(hour * 3600);
      slot.stable = zoneOffsetAt(hour * 3600 + 3599) == slot.offset;
    }
    return slot.stable ? slot.offset : zoneOffsetAt(seconds);
  }
};

namespace {

thread_local ZoneOffsetMemo* activeMemo = nullptr;

}  // namespace

ZoneOffsetBatch::ZoneOffsetBatch() : memo_(activeMemo == nullptr ? new ZoneOffsetMemo : nullptr) {
  if (memo_ != nullptr)
    activeMemo = memo_;
}

ZoneOffsetBatch::~ZoneOffsetBatch() {
  if (memo_ != nullptr) {
    activeMemo = nullptr;
    delete memo_;
  }
}

std::string_view formatTwitterDate(TimePoint moment, TwitterDateText& buffer) {
  const std::int64_t seconds =
      std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count();
  long zoneOffset = activeMemo != nullptr ? activeMemo->offsetAt(seconds) : zoneOffsetAt(seconds);
  // The text carries whole minutes of offset, so the wall time is taken at that offset: a
  // zone whose offset has seconds (local mean time, or a TZ such as "ABC-00:00:30") must not
  // move the instant the text denotes.
  long offsetMinutes = zoneOffset / 60;  // toward zero
  std::int64_t wall = seconds + std::int64_t{offsetMinutes} * 60;
  std::int64_t days = floorDiv(wall, 86400);
  CivilDate date = civilFromDays(days);
  // A moment within hours of the pattern's first or last year may fall outside it in local
  // time (9999-12-31 23:00 UTC is the year 10000 at +0530); written in UTC it stays a text
  // that reads back.
  if (date.year < 0 || date.year > 9999) {
    const CivilDate universal = civilFromDays(floorDiv(seconds, 86400));
    if (universal.year >= 0 && universal.year <= 9999) {
      zoneOffset = 0;
      offsetMinutes = 0;
      wall = seconds;
      days = floorDiv(wall, 86400);
      date = universal;
    }
  }
  const auto secondOfDay = static_cast<long>(wall - days * 86400);
  // 1970-01-01 was a Thursday.
  const auto weekday = static_cast<std::size_t>(days + 4 - floorDiv(days + 4, 7) * 7);
  const long absoluteMinutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  // Laid out by hand in the caller's buffer: every tweet and list written to the cache
  // passes here.
  char* text = buffer.data();
  auto put = [&text](char c) { *text++ = c; };
  auto name = [&text](std::string_view threeLetters) {
    std::memcpy(text, threeLetters.data(), 3);
    text += 3;
  };
  // The last two decimal digits (every value here is at least 0).
  auto twoDigits = [&text](long value) {
    std::memcpy(text, &digitPairs[2 * (static_cast<unsigned long>(value) % 100)], 2);
    text += 2;
  };
  name(dayNames[weekday]);
  put(' ');
  name(monthNames[date.month - 1]);
  put(' ');
  twoDigits(static_cast<long>(date.day));
  put(' ');
  twoDigits(secondOfDay / 3600);
  put(':');
  twoDigits(secondOfDay / 60 % 60);
  put(':');
  twoDigits(secondOfDay % 60);
  put(' ');
  put(zoneOffset < 0 ? '-' : '+');
  twoDigits(absoluteMinutes / 60);
  twoDigits(absoluteMinutes % 60);
  put(' ');
  if (date.year >= 0 && date.year <= 9999) {
    twoDigits(static_cast<long>(date.year / 100));
    twoDigits(static_cast<long>(date.year % 100));
  } else {
    auto [end, error] = std::to_chars(text, buffer.data() + buffer.size(), date.year);
    text = error == std::errc() ? end : text;
  }
  return std::string_view(buffer.data(), static_cast<std::size_t>(text - buffer.data()));
}

std::string formatTwitterDate(TimePoint moment) {
  TwitterDateText buffer;
  return std::string(formatTwitterDate(moment, buffer));
}

namespace {

// The three letters at `at` as one number, for a switch over the names.
constexpr std::uint32_t letters(const char* at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(at[0])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(at[1])) << 8 |
         static_cast<unsigned char>(at[2]);
}

constexpr std::uint32_t letters(std::string_view name) {
  return letters(name.data());
}

bool isDayName(const char* at) {
  switch (letters(at)) {
    case letters(dayNames[0]):
    case letters(dayNames[1]):
    case letters(dayNames[2]):
    case letters(dayNames[3]):
    case letters(dayNames[4]):
    case letters(dayNames[5]):
    case letters(dayNames[6]):
      return true;
    default:
      return false;
  }
}

// 1...12, or 0 for no month's name.
unsigned monthNumber(const char* at) {
  switch (letters(at)) {
    case letters(monthNames[0]):
      return 1;
    case letters(monthNames[1]):
      return 2;
    case letters(monthNames[2]):
      return 3;
    case letters(monthNames[3]):
      return 4;
    case letters(monthNames[4]):
      return 5;
    case letters(monthNames[5]):
      return 6;
    case letters(monthNames[6]):
      return 7;
    case letters(monthNames[7]):
      return 8;
    case letters(monthNames[8]):
      return 9;
    case letters(monthNames[9]):
      return 10;
    case letters(monthNames[10]):
      return 11;
    case letters(monthNames[11]):
      return 12;
    default:
      return 0;
  }
}

// The value of the two decimal digits at `at`, or -1 when either is not a digit.
[[gnu::always_inline]] inline int twoDigitsAt(const char* at) {
  const unsigned tens = static_cast<unsigned char>(at[0]) - unsigned{'0'};
  const unsigned ones = static_cast<unsigned char>(at[1]) - unsigned{'0'};
  return tens <= 9 && ones <= 9 ? static_cast<int>(tens * 10 + ones) : -1;
}

// The moments whose UTC year lies in the pattern's (0000 to 9999).
constexpr std::int64_t kFirstSecond = daysFromCivil(0, 1, 1) * 86400;
constexpr std::int64_t kSecondsEnd = daysFromCivil(10000, 1, 1) * 86400;

}  // namespace

std::optional<TimePoint> parseTwitterDate(std::string_view text) {
  // Every part of "EEE MMM dd HH:mm:ss Z yyyy" has a fixed width, so a text of the pattern
  // is 30 bytes with each part at its own offset: "Wed Dec 16 12:00:00 +0000 2026".
  if (text.size() != 30)
    return std::nullopt;
  const char* const at = text.data();
  if (at[3] != ' ' || at[7] != ' ' || at[10] != ' ' || at[13] != ':' || at[16] != ':' ||
      at[19] != ' ' || (at[20] != '+' && at[20] != '-') || at[25] != ' ' || !isDayName(at)) {
    return std::nullopt;
  }
  const unsigned month = monthNumber(at + 4);
  const int day = twoDigitsAt(at + 8);
  const int hour = twoDigitsAt(at + 11);
  const int minute = twoDigitsAt(at + 14);
  const int second = twoDigitsAt(at + 17);
  const int offsetHours = twoDigitsAt(at + 21);
  const int offsetMinutes = twoDigitsAt(at + 23);
  const int century = twoDigitsAt(at + 26);
  const int yearOfCentury = twoDigitsAt(at + 28);
  if (month == 0 ||
      (day | hour | minute | second | offsetHours | offsetMinutes | century | yearOfCentury) < 0) {
    return std::nullopt;
  }
  const int year = century * 100 + yearOfCentury;
  if (day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59 || offsetMinutes > 59) {
    return std::nullopt;
  }
  const std::int64_t offset =
      (at[20] == '-' ? -1 : 1) * (std::int64_t{offsetHours} * 3600 + offsetMinutes * 60);
  const std::int64_t seconds = daysFromCivil(year, month, static_cast<unsigned>(day)) * 86400 +
                               std::int64_t{hour} * 3600 + minute * 60 + second - offset;
  // An offset can carry the instant past the pattern's years (9999-12-31 23:00 at -0200 is
  // the year 10000); such a moment could not be written back, so it is not a date here.
  if (seconds < kFirstSecond || seconds >= kSecondsEnd)
    return std::nullopt;
  // Every year the pattern admits (0000 to 9999) lies well inside the ticks of TimePoint.
  return TimePoint(std::chrono::seconds(seconds));
}

}  // namespace tessary
