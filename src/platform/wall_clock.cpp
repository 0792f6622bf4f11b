#include "platform/wall_clock.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "base/nanoseconds.hpp"
#include "base/time_of_day.hpp"
#include "platform/clock_right.hpp"
#include "platform/services.hpp"

namespace velmaris {

namespace {

constexpr std::int64_t kSecondsPerDay = std::int64_t{24} * 60 * 60;

std::int64_t SecondsOf(std::int64_t nanos) { return FloorDiv(nanos, kNanosPerSecond); }

tm LocalTimeAt(std::int64_t seconds) {
  const time_t at = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&at, &local) == nullptr) {
    throw FatalFailure{kBadTimeText, "the system clock",
                       "has no local time for the instant " + std::to_string(seconds) + " s after 1970"};
  }
  return local;
}

// Seconds east of UTC in force at `seconds`.
std::int64_t OffsetAt(std::int64_t seconds) { return LocalTimeAt(seconds).tm_gmtoff; }

std::int32_t SecondOfDayOf(const tm& local) {
  return local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
}

// The instants at which the local clock shows `localSeconds` (a local
// date and time counted as seconds since 1970-01-01 00:00 local): one as
// a rule, two in a repeated hour. The offsets tried are those in force a
// day before and a day after, so a daylight-saving change near that time
// is seen from both sides without trusting the C library's guess of
// which side is meant. When the time is skipped, the result is the one
// instant reckoned with the offset from before the skip.
std::vector<std::int64_t> InstantsShowing(std::int64_t localSeconds, std::int64_t offsetNearby) {
  const std::int64_t offsetBefore = OffsetAt(localSeconds - offsetNearby - kSecondsPerDay);
  const std::int64_t offsetAfter = OffsetAt(localSeconds - offsetNearby + kSecondsPerDay);
  std::vector<std::int64_t> instants;
  for (const std::int64_t offset : {offsetBefore, offsetAfter}) {
    const std::int64_t instant = localSeconds - offset;
    if (OffsetAt(instant) != offset) continue;  // that offset is not in force then
    if (instants.empty() || instants.back() != instant) instants.push_back(instant);
  }
  if (instants.empty()) instants.push_back(localSeconds - offsetBefore);
  return instants;
}

std::int64_t Distance(std::int64_t seconds, std::int64_t nanos) {
  const std::int64_t difference = seconds * kNanosPerSecond - nanos;
  return difference < 0 ? -difference : difference;
}

// The instant nearest to `nowNanos` at which the local clock shows
// `secondOfDay`, looked for on the local dates of yesterday, today and
// tomorrow; of two equally near, the earlier.
std::int64_t NearestInstantShowing(std::int32_t secondOfDay, std::int64_t nowNanos) {
  const std::int64_t nowSeconds = SecondsOf(nowNanos);
  const std::int64_t offsetNow = OffsetAt(nowSeconds);
  const std::int64_t today = FloorDiv(nowSeconds + offsetNow, kSecondsPerDay);
  std::int64_t nearest = 0;
  bool found = false;
  for (std::int64_t day = today - 1; day <= today + 1; ++day) {
    for (const std::int64_t instant : InstantsShowing(day * kSecondsPerDay + secondOfDay, offsetNow)) {
      if (!found || Distance(instant, nowNanos) < Distance(nearest, nowNanos)) nearest = instant;
      found = true;
    }
  }
  return nearest;
}

}  // namespace

WallClock WallClock::System() {
  tzset();
  return WallClock(
      [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return now;
      },
      [](const timespec& time) { return clock_settime(CLOCK_REALTIME, &time) == 0 ? 0 : errno; });
}

WallClock WallClock::System(ClockRight& right) {
  WallClock clock = System();
  clock.set_ = WithClockRightRaised(right, std::move(clock.set_));
  return clock;
}

std::int64_t WallClock::NowNanos() const { return NanosOf(read_()) + offsetNanos_; }

std::int32_t WallClock::RoundedSecondOfDay() const {
  return SecondOfDayOf(LocalTimeAt(SecondsOf(NowNanos() + kNanosPerSecond / 2)));
}

void WallClock::SetTimeOfDay(std::int32_t secondOfDay) {
  const timespec start{static_cast<time_t>(NearestInstantShowing(secondOfDay, NowNanos())), 0};
  const int error = set_(start);
  if (error == 0) {
    offsetNanos_ = 0;
    return;
  }
  if (error != EPERM) {
    throw FatalFailure{kBadTimeText, "the system clock",
                       "refused to be set to " + FormatTimeOfDay(secondOfDay) + ": " + std::strerror(error)};
  }
  offsetNanos_ = NanosOf(start) - NanosOf(read_());
}

}  // namespace velmaris
