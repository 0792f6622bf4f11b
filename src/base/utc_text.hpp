#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmaris {

// Instants of UTC as the listener reads and writes them, in nanoseconds
// since 1970-01-01T00:00:00Z (POSIX time: every day 86400 seconds).

// "2026-12-25T14:03:00Z", or with a fraction of a second of up to nine
// digits, "2026-12-25T14:02:59.530Z"; none for any other text, a date
// that does not exist, or one past what nanoseconds in 64 bits can hold
// (1677 to 2262).
std::optional<std::int64_t> ParseUtcInstant(std::string_view text);

// "2026-12-25T14:03:10Z", exactly so, in whole seconds since 1970, for
// years 0000 to 9999; none for any other text.
std::optional<std::int64_t> ParseUtcSecond(std::string_view text);

// "2026-12-25T14:03:10Z", cut to the whole second.
std::string UtcInstantText(std::int64_t nanos);

// The same of whole seconds since 1970, for instants past the nanoseconds'
// reach (a log's years run to 9999).
std::string UtcSecondText(std::int64_t seconds);

// "14:03:10", cut to the whole second.
std::string UtcTimeOfDayText(std::int64_t nanos);

}  // namespace velmaris
