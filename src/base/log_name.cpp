#include "base/log_name.hpp"

#include "base/utc_text.hpp"

namespace velmaris {

namespace {

// Where the fields stand in "2026-12-25T14:03:10Z".
constexpr std::size_t kYearAt = 0;
constexpr std::size_t kYearLength = 4;
constexpr std::size_t kMonthAt = 5;
constexpr std::size_t kDayAt = 8;
constexpr std::size_t kTwoDigits = 2;

}  // namespace

std::optional<std::string> LogNameFault(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 == pattern.size()) return "a % at its end stands for nothing (%% is a %)";
    const char field = pattern[++i];
    if (field != 'Y' && field != 'm' && field != 'd' && field != '%') {
      return std::string("%") + field + " is none of %Y, %m, %d and %%";
    }
  }
  return std::nullopt;
}

std::string LogNameFor(std::string_view pattern, std::int64_t slotStartNanos) {
  if (pattern.find('%') == std::string_view::npos) return std::string(pattern);
  const std::string instant = UtcInstantText(slotStartNanos);
  std::string name;
  name.reserve(pattern.size() + kYearLength);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      name += pattern[i];
      continue;
    }
    switch (pattern[++i]) {
      case 'Y': name += instant.substr(kYearAt, kYearLength); break;
      case 'm': name += instant.substr(kMonthAt, kTwoDigits); break;
      case 'd': name += instant.substr(kDayAt, kTwoDigits); break;
      default: name += pattern[i]; break;
    }
  }
  return name;
}

}  // namespace velmaris
