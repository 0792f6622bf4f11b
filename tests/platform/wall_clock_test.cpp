#include "platform/wall_clock.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "platform/services.hpp"
#include "time_zone.hpp"

namespace velmaris {
namespace {

constexpr std::int64_t kNanos = 1'000'000'000;

// A system clock that the test moves by hand; setting it succeeds or is
// refused with `refusal`. The real clock is never touched.
struct FakeSystemClock {
  std::int64_t nanos = 0;
  int refusal = 0;
  std::vector<timespec> settings;

  WallClock Make() {
    return WallClock(
        [this] {
          return timespec{static_cast<time_t>(nanos / kNanos), static_cast<long>(nanos % kNanos)};
        },
        [this](const timespec& time) {
          settings.push_back(time);
          if (refusal != 0) return refusal;
          nanos = static_cast<std::int64_t>(time.tv_sec) * kNanos + time.tv_nsec;
          return 0;
        });
  }
};

// Runs each test in a fixed time zone, and puts the old one back.
class WallClockTest : public ::testing::Test {
 protected:
  void SetUp() override { UseZone("UTC0"); }
  static void UseZone(const char* zone) { testing::TimeZoneScope::Use(zone); }
  // 2024-03-10 at `secondOfDay` UTC, plus `extraNanos`.
  static std::int64_t At(std::int32_t secondOfDay, std::int64_t extraNanos = 0) {
    return (kMarch10 + secondOfDay) * kNanos + extraNanos;
  }
  static constexpr std::int64_t kMarch10 = 1'710'028'800;  // 2024-03-10 00:00:00 UTC

  FakeSystemClock system_;

 private:
  testing::TimeZoneScope zone_;
};

TEST_F(WallClockTest, ReadsTheLocalTimeOfDayToTheNearestSecond) {
  WallClock clock = system_.Make();
  system_.nanos = At(12 * 3600 + 4 * 60 + 27, 499'999'999);
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "12:04:27");
  system_.nanos = At(12 * 3600 + 4 * 60 + 27, 500'000'000);
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "12:04:28");
  UseZone("EST5");  // five hours behind
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "07:04:28");
}

// The instant is rounded before it is shown in local time, so the
// reading turns from the last second before a daylight-saving change to
// the first after it half a second early, and never shows a skipped time.
TEST_F(WallClockTest, ReadsTheInstantRoundedToTheSecondInLocalTime) {
  const struct {
    const char* zone;
    std::int64_t change;  // the instant of the change, UTC seconds
    const char* before;   // read up to half a second before it
    const char* after;    // read from then on
  } cases[] = {
      {"Europe/Berlin", 1'774'746'000, "01:59:59", "03:00:00"},        // 2026-03-29, skips an hour
      {"Europe/Berlin", 1'792'890'000, "02:59:59", "02:00:00"},        // 2026-10-25, repeats it
      {"Australia/Lord_Howe", 1'791'041'400, "01:59:59", "02:30:00"},  // 2026-10-04, skips 30 minutes
      {"Australia/Lord_Howe", 1'775'314'800, "01:59:59", "01:30:00"},  // 2026-04-05, repeats them
  };
  for (const auto& c : cases) {
    UseZone(c.zone);
    WallClock clock = system_.Make();
    system_.nanos = c.change * kNanos - 510'000'000;
    EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), c.before) << c.zone << " " << c.change;
    system_.nanos = c.change * kNanos - 500'000'000;
    EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), c.after) << c.zone << " " << c.change;
  }
}

TEST_F(WallClockTest, SetsTheNearestMomentShowingTheTimeAtTheStartOfTheSecond) {
  system_.nanos = At(23 * 3600 + 59 * 60 + 50, 700'000'000);
  WallClock clock = system_.Make();
  clock.SetTimeOfDay(10);  // 00:00:10 of tomorrow, 19.3 s ahead, not of today
  ASSERT_EQ(system_.settings.size(), 1u);
  EXPECT_EQ(system_.settings[0].tv_sec, kMarch10 + 24L * 3600 + 10);
  EXPECT_EQ(system_.settings[0].tv_nsec, 0);
  // The clock reads the system clock again, without an offset of its own.
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "00:00:10");
  system_.nanos += 5 * kNanos;
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "00:00:15");
}

TEST_F(WallClockTest, SetsInLocalTime) {
  UseZone("EST5");
  system_.nanos = At(15 * 3600);  // 10:00 local
  WallClock clock = system_.Make();
  clock.SetTimeOfDay(12 * 3600);
  ASSERT_EQ(system_.settings.size(), 1u);
  EXPECT_EQ(system_.settings[0].tv_sec, kMarch10 + 17L * 3600);
}

// A 32-bit count of seconds ends on 2038-01-19 03:14:07 UTC (signed) or
// 2106-02-07 06:28:15 (unsigned); the clock reads, and sets the second it
// is asked for, the same on either side of both ends.
TEST_F(WallClockTest, ReadsAndSetsPastTheEndOfA32BitCountOfSeconds) {
  const struct {
    const char* zone;
    std::int64_t now;          // UTC seconds
    std::int32_t secondOfDay;  // what the local clock shows then
  } cases[] = {
      {"UTC0", 2'147'483'647, 3 * 3600 + 14 * 60 + 7},
      {"UTC0", 2'147'483'648, 3 * 3600 + 14 * 60 + 8},
      {"Europe/Berlin", 2'224'756'800, 14 * 3600},  // 2040-07-01 12:00 UTC, summer time
      {"UTC0", 4'294'967'296, 6 * 3600 + 28 * 60 + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.zone << " " << c.now);
    UseZone(c.zone);
    system_.settings.clear();
    system_.nanos = c.now * kNanos + 250'000'000;
    WallClock clock = system_.Make();
    EXPECT_EQ(clock.RoundedSecondOfDay(), c.secondOfDay);
    clock.SetTimeOfDay(c.secondOfDay + 30);
    ASSERT_EQ(system_.settings.size(), 1u);
    EXPECT_EQ(static_cast<std::int64_t>(system_.settings[0].tv_sec), c.now + 30);
  }
}

// The reading turns to the next second half a second after the start of
// the one set, to the nanosecond: the offset lands the clock on the start
// of that second, however far into its own second the system clock was.
TEST_F(WallClockTest, ARefusedSettingFallsBackToAnOwnOffset) {
  system_.refusal = EPERM;
  const std::int64_t setAt = At(12 * 3600, 250'000'000);
  system_.nanos = setAt;
  WallClock clock = system_.Make();
  clock.SetTimeOfDay(8 * 3600 + 30 * 60 + 5);
  ASSERT_EQ(system_.settings.size(), 1u);
  EXPECT_EQ(system_.nanos, setAt) << "the system clock is left alone";
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "08:30:05");
  // The offset runs on with the system clock...
  system_.nanos = setAt + 61 * kNanos + 499'999'999;
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "08:31:06");
  system_.nanos = setAt + 61 * kNanos + 500'000'000;
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "08:31:07");
  // ...and a later setting, refused again, moves it.
  clock.SetTimeOfDay(8 * 3600 + 40 * 60);
  EXPECT_EQ(system_.settings.size(), 2u);
  EXPECT_EQ(system_.nanos, setAt + 61 * kNanos + 500'000'000);
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "08:40:00");
  system_.nanos += 499'999'999;
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "08:40:00");
  system_.nanos += 1;
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "08:40:01");
}

TEST_F(WallClockTest, AnyOtherRefusalIsFailure5) {
  system_.refusal = EINVAL;
  system_.nanos = At(12 * 3600);
  WallClock clock = system_.Make();
  try {
    clock.SetTimeOfDay(3600);
    FAIL() << "no failure raised";
  } catch (const FatalFailure& failure) {
    EXPECT_EQ(failure.code, kBadTimeText);
    EXPECT_EQ(failure.subject, "the system clock");
    EXPECT_EQ(failure.reason, "refused to be set to 01:00:00: " + std::string(std::strerror(EINVAL)));
  }
  EXPECT_EQ(FormatTimeOfDay(clock.RoundedSecondOfDay()), "12:00:00") << "the clock is as it was";
}

}  // namespace
}  // namespace velmaris
