#include "base/time_of_day.hpp"

#include <algorithm>

#include "base/failure.hpp"

namespace velmaris {

std::string FormatTimeOfDay(std::int32_t secondOfDay) {
  const int hours = secondOfDay / 3600;
  const int minutes = secondOfDay / 60 % 60;
  const int seconds = secondOfDay % 60;
  std::string text = "00:00:00";
  text[0] = static_cast<char>('0' + hours / 10);
  text[1] = static_cast<char>('0' + hours % 10);
  text[3] = static_cast<char>('0' + minutes / 10);
  text[4] = static_cast<char>('0' + minutes % 10);
  text[6] = static_cast<char>('0' + seconds / 10);
  text[7] = static_cast<char>('0' + seconds % 10);
  return text;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void RaiseNotATime(std::string_view text) {
  throw FatalFailure{kBadTimeText, "the time \"" + std::string(text) + "\"",
                     "is not a time of day h:m:s with hours 0-23, minutes and seconds 0-59"};
}

// Reads one or more digits at `pos`; the value saturates so that a long
// run of digits cannot overflow (it is out of range either way).
int ReadNumber(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || !IsDigit(text[pos])) RaiseNotATime(text);
  int value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    value = std::min(value * 10 + (text[pos] - '0'), 100000);
    ++pos;
  }
  return value;
}

void ExpectColon(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != ':') RaiseNotATime(text);
  ++pos;
}

}  // namespace

std::int32_t ParseTimeOfDay(std::string_view text) {
  std::size_t pos = 0;
  const int hours = ReadNumber(text, pos);
  ExpectColon(text, pos);
  const int minutes = ReadNumber(text, pos);
  ExpectColon(text, pos);
  const int seconds = ReadNumber(text, pos);
  if (hours > 23 || minutes > 59 || seconds > 59) RaiseNotATime(text);
  return hours * 3600 + minutes * 60 + seconds;
}

}  // namespace velmaris
