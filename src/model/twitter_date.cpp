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

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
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

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool literal(char c) {
    if (position_ >= text_.size() || text_[position_] != c)
      return false;
    ++position_;
    return true;
  }

  // Index of the name found at the position, or -1.
  template <std::size_t N>
  int name(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      if (text_.substr(position_).starts_with(names[i])) {
        position_ += names[i].size();
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // Exactly `count` decimal digits.
  std::optional<unsigned> digits(std::size_t count) {
    if (text_.size() - position_ < count)
      return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[position_ + i];
      if (c < '0' || c > '9')
        return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    position_ += count;
    return value;
  }

  bool atEnd() const { return position_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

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
  auto append = [&text](std::string_view part) {
    std::memcpy(text, part.data(), part.size());
    text += part.size();
  };
  auto twoDigits = [&put](long value) {
    put(static_cast<char>('0' + value / 10 % 10));
    put(static_cast<char>('0' + value % 10));
  };
  append(dayNames[weekday]);
  put(' ');
  append(monthNames[date.month - 1]);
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

std::optional<TimePoint> parseTwitterDate(std::string_view text) {
  Scanner scan(text);
  if (scan.name(dayNames) < 0 || !scan.literal(' '))
    return std::nullopt;
  const int month = scan.name(monthNames);
  if (month < 0 || !scan.literal(' '))
    return std::nullopt;
  const auto day = scan.digits(2);
  if (!day || !scan.literal(' '))
    return std::nullopt;
  const auto hour = scan.digits(2);
  if (!hour || !scan.literal(':'))
    return std::nullopt;
  const auto minute = scan.digits(2);
  if (!minute || !scan.literal(':'))
    return std::nullopt;
  const auto second = scan.digits(2);
  if (!second || !scan.literal(' '))
    return std::nullopt;
  int sign = 0;
  if (scan.literal('+')) {
    sign = 1;
  } else if (scan.literal('-')) {
    sign = -1;
  } else {
    return std::nullopt;
  }
  const auto offsetHours = scan.digits(2);
  const auto offsetMinutes = scan.digits(2);
  if (!offsetHours || !offsetMinutes || !scan.literal(' '))
    return std::nullopt;
  const auto year = scan.digits(4);
  if (!year || !scan.atEnd())
    return std::nullopt;

  const auto monthNumber = static_cast<unsigned>(month + 1);
  if (*day < 1 || *day > daysInMonth(*year, monthNumber) || *hour > 23 || *minute > 59 ||
      *second > 59 || *offsetMinutes > 59) {
    return std::nullopt;
  }
  const std::int64_t offset = sign * (std::int64_t{*offsetHours} * 3600 + *offsetMinutes * 60);
  const std::int64_t seconds = daysFromCivil(*year, monthNumber, *day) * 86400 +
                               std::int64_t{*hour} * 3600 + *minute * 60 + *second - offset;
  // An offset can carry the instant past the pattern's years (9999-12-31 23:00 at -0200 is
  // the year 10000); such a moment could not be written back, so it is not a date here.
  const std::int64_t universalYear = civilFromDays(floorDiv(seconds, 86400)).year;
  if (universalYear < 0 || universalYear > 9999)
    return std::nullopt;
  // Every year the pattern admits (0000 to 9999) lies well inside the ticks of TimePoint.
  return TimePoint(std::chrono::seconds(seconds));
}

}  // namespace tessary
