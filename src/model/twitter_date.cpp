#include "model/twitter_date.h"

#include <array>
#include <cstdint>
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

}  // namespace

std::string formatTwitterDate(TimePoint moment) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
  const std::time_t time = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) {
    gmtime_r(&time, &local);
    local.tm_gmtoff = 0;
  }
  const long offset = local.tm_gmtoff;
  const long offsetMinutes = (offset < 0 ? -offset : offset) / 60;
  // Laid out by hand: every tweet and user written to the cache passes here, and snprintf
  // cost more than the rest of the tweet's fields together.
  std::string text;
  text.reserve(30);
  auto twoDigits = [&text](long value) {
    text.push_back(static_cast<char>('0' + value / 10 % 10));
    text.push_back(static_cast<char>('0' + value % 10));
  };
  text.append(dayNames[static_cast<std::size_t>(local.tm_wday)]);
  text.push_back(' ');
  text.append(monthNames[static_cast<std::size_t>(local.tm_mon)]);
  text.push_back(' ');
  twoDigits(local.tm_mday);
  text.push_back(' ');
  twoDigits(local.tm_hour);
  text.push_back(':');
  twoDigits(local.tm_min);
  text.push_back(':');
  twoDigits(local.tm_sec);
  text.push_back(' ');
  text.push_back(offset < 0 ? '-' : '+');
  twoDigits(offsetMinutes / 60);
  twoDigits(offsetMinutes % 60);
  text.push_back(' ');
  // Nanosecond ticks keep the year between 1677 and 2262; the fallback is for form's sake.
  const long year = long{local.tm_year} + 1900;
  if (year >= 1000 && year <= 9999) {
    twoDigits(year / 100);
    twoDigits(year % 100);
  } else {
    text.append(std::to_string(year));
  }
  return text;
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
  // Nanosecond ticks reach only about 1678 to 2262; a year outside does not parse.
  const auto limit = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max());
  if (seconds >= limit.count() || seconds <= -limit.count())
    return std::nullopt;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(seconds)));
}

}  // namespace tessary
