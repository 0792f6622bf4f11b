#include "base/utc_text.hpp"

#include <cstdio>
#include <limits>

#include "base/nanoseconds.hpp"

namespace velmaris {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute, second;
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and
// back (the usual era arithmetic: 400 years are 146097 days).
std::int64_t DaysOf(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(year, 400);
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilTime CivilOf(std::int64_t seconds) {
  const std::int64_t days = FloorDiv(seconds, kSecondsPerDay);
  const auto ofDay = static_cast<int>(seconds - days * kSecondsPerDay);
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, ofDay / 3600, ofDay / 60 % 60, ofDay % 60};
}

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads `count` digits at `at` into `value`.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

namespace {

// The seconds of "YYYY-MM-DDTHH:MM:SS" at the start of `text`, years 0000
// to 9999; none where that is no such time.
std::optional<std::int64_t> WholeSecondsAtStart(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (text.size() < 19 || !Digits(text, 0, 4, year) || text[4] != '-' || !Digits(text, 5, 2, month) || text[7] != '-' ||
      !Digits(text, 8, 2, day) || text[10] != 'T' || !Digits(text, 11, 2, hour) || text[13] != ':' ||
      !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return DaysOf(year, month, day) * kSecondsPerDay + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

}  // namespace

std::optional<std::int64_t> ParseUtcInstant(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS, then a fraction, then Z.
  const auto seconds = WholeSecondsAtStart(text);
  if (!seconds || text.size() < 20) return std::nullopt;
  std::size_t at = 19;
  std::int64_t fraction = 0;
  if (text[at] == '.') {
    std::int64_t scale = kNanosPerSecond;
    ++at;
    const std::size_t digitsFrom = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (at - digitsFrom == 9) return std::nullopt;
      scale /= 10;
      fraction += (text[at] - '0') * scale;
      ++at;
    }
    if (at == digitsFrom) return std::nullopt;
  }
  if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
  // Nanoseconds in 64 bits reach from 1677 to 2262: a year outside that
  // is no instant the listener can mean, and would overflow.
  constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
  if (*seconds > kLast || *seconds < -kLast) return std::nullopt;
  return *seconds * kNanosPerSecond + fraction;
}

std::optional<std::int64_t> ParseUtcSecond(std::string_view text) {
  if (text.size() != 20 || text[19] != 'Z') return std::nullopt;
  return WholeSecondsAtStart(text);
}

std::string UtcInstantText(std::int64_t nanos) { return UtcSecondText(FloorDiv(nanos, kNanosPerSecond)); }

std::string UtcSecondText(std::int64_t seconds) {
  const CivilTime time = CivilOf(seconds);
  char text[48];
  (void)std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(time.year),
                      time.month, time.day, time.hour, time.minute, time.second);
  return text;
}

std::string UtcTimeOfDayText(std::int64_t nanos) {
  const CivilTime time = CivilOf(FloorDiv(nanos, kNanosPerSecond));
  char text[16];
  (void)std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  return text;
}

}  // namespace velmaris
