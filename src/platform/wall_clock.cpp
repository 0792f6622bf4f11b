#include "platform/wall_clock.hpp"

#include <algorithm>
#include <cerrno>

#include "platform/failure.hpp"

namespace velmaris {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int64_t NanosOf(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNanosPerSecond + time.tv_nsec;
}

// Floor division, so that times before 1970 still split the right way.
std::int64_t SecondsOf(std::int64_t nanos) {
  return nanos >= 0 ? nanos / kNanosPerSecond : -((-nanos + kNanosPerSecond - 1) / kNanosPerSecond);
}

tm LocalTimeOf(std::int64_t nanos) {
  const time_t seconds = static_cast<time_t>(SecondsOf(nanos));
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) throw FatalFailure{kBadTimeText};
  return local;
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

std::int64_t WallClock::NowNanos() { return NanosOf(read_()) + offsetNanos_; }

std::int32_t WallClock::TimeOfDayHundredths() {
  const std::int64_t now = NowNanos();
  const tm local = LocalTimeOf(now);
  const std::int64_t fraction = now - SecondsOf(now) * kNanosPerSecond;
  const std::int32_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
  return seconds * 100 + static_cast<std::int32_t>(fraction / 10'000'000);
}

void WallClock::SetTimeOfDay(std::int32_t secondOfDay) {
  tm wanted = LocalTimeOf(NowNanos());
  wanted.tm_hour = secondOfDay / 3600;
  wanted.tm_min = secondOfDay / 60 % 60;
  wanted.tm_sec = secondOfDay % 60;
  wanted.tm_isdst = -1;  // as it is in force at that time of day
  const time_t target = mktime(&wanted);
  if (target == static_cast<time_t>(-1)) throw FatalFailure{kBadTimeText};
  const timespec start{target, 0};
  if (!keepsOwnOffset_) {
    const int error = set_(start);
    if (error == 0) {
      offsetNanos_ = 0;
      return;
    }
    if (error != EPERM) throw FatalFailure{kBadTimeText};
    keepsOwnOffset_ = true;
  }
  offsetNanos_ = NanosOf(start) - NanosOf(read_());
}

}  // namespace velmaris
