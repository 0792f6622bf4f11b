#include "listen/air_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "data/beacon_locations.hpp"

namespace velmaris {
namespace {

using namespace std::chrono_literals;

// 2026-12-25 12:00:00 UTC: a cycle starts there, as at every third minute.
const std::int64_t kNoon =
    std::chrono::duration_cast<std::chrono::seconds>((std::chrono::sys_days{2026y / 12 / 25} + 12h).time_since_epoch())
        .count();
// The start of slot `slot` (0 to 17) of the cycle that starts at `cycleStart`.
std::int64_t SlotStart(std::int64_t cycleStart, int slot) { return cycleStart + std::int64_t{10} * slot; }

const GeoPoint kBerlin = *LocatorCentre("JO62qm");

SlotHearing Heard(double snr100W, double delayMs) {
  SlotHearing hearing;
  hearing.heard = true;
  hearing.dashes = 1;
  hearing.dashSnrDb[0] = snr100W;
  hearing.pitchHz = 700;
  hearing.delayMs = delayMs;
  return hearing;
}

// What a beacon's slot measures when the computer's clock is `offsetMs`
// ahead and the receiver holds the audio back by `latencyMs`.
double DelayOf(int beacon, double offsetMs, double latencyMs = 0) {
  return ShortPathDelayMs(kBerlin, BeaconLocation(beacon)) + offsetMs + latencyMs;
}

TEST(EstimateClock, MedianOfTheResidualsNearTheMedianOfAll) {
  const struct {
    std::vector<double> residuals;
    std::optional<ClockEstimate> expected;
  } cases[] = {
      {{10, 12, 14}, ClockEstimate{12, 2, 3}},
      {{14, 10, 12}, ClockEstimate{12, 2, 3}},                   // in any order
      {{10, 12, 14, 16}, ClockEstimate{13, 2, 4}},               // an even count: between the middle two
      {{10, 12, 14, 95}, ClockEstimate{12, 2, 3}},               // a long path left out
      {{-400, 10, 12, 14, 15, 300}, ClockEstimate{13, 1.5, 4}},  // a misread either side
      {{0, 0, 30}, ClockEstimate{0, 0, 3}},                      // 30 ms off the median is still in
      {{0, 0, 0, 30.5}, ClockEstimate{0, 0, 3}},                 // beyond it, out
      {{-142, -140, -150}, ClockEstimate{-142, 2, 3}},           // the clock behind: the beacons early
      {{10, 12}, std::nullopt},                                  // too few
      {{0, 100, 200}, std::nullopt},                             // too few agree
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto estimate = EstimateClock(c.residuals);
    std::string shown;
    for (const double r : c.residuals) shown += std::to_string(r) + " ";
    ASSERT_EQ(estimate.has_value(), c.expected.has_value()) << shown;
    if (!estimate) continue;
    EXPECT_DOUBLE_EQ(estimate->offsetMs, c.expected->offsetMs) << shown;
    EXPECT_DOUBLE_EQ(estimate->spreadMs, c.expected->spreadMs) << shown;
    EXPECT_EQ(estimate->beacons, c.expected->beacons) << shown;
  }
}

// One cycle on band 1 (beacon n in slot n-1): five strong beacons on the
// short path, one on the long path, one too weak, the rest not heard.
std::vector<std::optional<ClockReading>> ListenToACycle(AirClock& clock, std::int64_t cycleStart, double offsetMs,
                                                        double latencyMs) {
  std::vector<std::optional<ClockReading>> readings;
  for (int beacon = 1; beacon <= 18; ++beacon) {
    SlotHearing hearing;
    if (beacon == 1 || beacon == 5 || beacon == 7 || beacon == 13 || beacon == 14) {
      hearing = Heard(12.0, DelayOf(beacon, offsetMs, latencyMs));
    } else if (beacon == 3) {
      // W6WX the long way round: the rest of the Earth's circumference,
      // some 70 ms more than the short path from Berlin.
      const double longPathMs = 2 * 6371.0 * 3.14159265 / 299.792458 - ShortPathDelayMs(kBerlin, BeaconLocation(3));
      hearing = Heard(8.0, longPathMs + offsetMs + latencyMs);
    } else if (beacon == 11) {
      hearing = Heard(-0.5, DelayOf(beacon, offsetMs + 400, latencyMs));  // below 0 dB: never counted
    }
    readings.push_back(clock.Add(SlotStart(cycleStart, beacon - 1), beacon, hearing));
  }
  return readings;
}

TEST(ClockCallWindow, WideUntilAReadingThenAroundIt) {
  const CallWindow usual;
  const struct {
    std::optional<double> offsetMs;
    double earliestS, latestS;
  } cases[] = {
      {std::nullopt, usual.earliestS - 2.5, usual.latestS + 2.5},
      {300.0, usual.earliestS + 0.3, usual.latestS + 0.3},
      {-1200.0, usual.earliestS - 1.2, usual.latestS - 1.2},
      {9000.0, usual.earliestS + 2.5, usual.latestS + 2.5},  // a misread: no further than the widest
  };
  for (const auto& c : cases) {
    const CallWindow window = ClockCallWindow(c.offsetMs);
    EXPECT_DOUBLE_EQ(window.earliestS, c.earliestS) << c.offsetMs.value_or(-1);
    EXPECT_DOUBLE_EQ(window.latestS, c.latestS) << c.offsetMs.value_or(-1);
  }
}

TEST(AirClock, OneReadingAtTheEndOfEachCycle) {
  for (const double offset : {142.0, -37.0, 0.0, 1450.0}) {
    for (const double latency : {0.0, 18.0}) {
      AirClock clock(kBerlin, latency);
      const auto readings = ListenToACycle(clock, kNoon + 180, offset, latency);
      for (std::size_t slot = 0; slot + 1 < readings.size(); ++slot) EXPECT_FALSE(readings[slot]) << slot;
      ASSERT_TRUE(readings.back()) << offset;
      EXPECT_EQ(readings.back()->cycleEndUtc, kNoon + 360);
      EXPECT_NEAR(readings.back()->estimate.offsetMs, offset, 1e-9) << "latency " << latency;
      EXPECT_NEAR(readings.back()->estimate.spreadMs, 0, 1e-9);
      EXPECT_EQ(readings.back()->estimate.beacons, 5);
    }
  }
}

TEST(AirClock, ACycleCutShortIsReadWhenTheNextBeginsOrTheInputEnds) {
  AirClock clock(kBerlin, 0);
  for (const int beacon : {1, 2, 3, 4})
    EXPECT_FALSE(clock.Add(SlotStart(kNoon, beacon - 1), beacon, Heard(5, DelayOf(beacon, 20))));
  // The next cycle's second slot: the first cycle is over.
  const auto reading = clock.Add(kNoon + 190, 2, Heard(5, DelayOf(2, 20)));
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->cycleEndUtc, kNoon + 180);
  EXPECT_NEAR(reading->estimate.offsetMs, 20, 1e-9);
  EXPECT_EQ(reading->estimate.beacons, 4);

  for (const int beacon : {3, 4})
    EXPECT_FALSE(clock.Add(SlotStart(kNoon + 180, beacon - 1), beacon, Heard(5, DelayOf(beacon, 25))));
  const auto last = clock.Finish();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->cycleEndUtc, kNoon + 360);
  EXPECT_NEAR(last->estimate.offsetMs, 25, 1e-9);
  EXPECT_FALSE(clock.Finish());
}

TEST(AirClock, NoReadingFromTooFewStrongBeacons) {
  AirClock clock(kBerlin, 0);
  for (int beacon = 1; beacon <= 18; ++beacon) {
    SlotHearing hearing;
    if (beacon <= 2) hearing = Heard(20, DelayOf(beacon, 50));
    if (beacon >= 3 && beacon <= 6) hearing = Heard(-3, DelayOf(beacon, 50));  // heard, but weakly
    if (beacon == 7) hearing.heard = false;
    EXPECT_FALSE(clock.Add(SlotStart(kNoon, beacon - 1), beacon, hearing)) << beacon;
  }
  EXPECT_FALSE(clock.Finish());
}

TEST(ClockLine, TheLineAndItsAdviceBeyondASecond) {
  const struct {
    double offset, spread;
    int beacons;
    const char* line;
  } cases[] = {
      {142.4, 8.2, 7, "12:03:00 clock +142 ms, spread 8 ms, from 7 beacons"},
      {-3.6, 0.4, 3, "12:03:00 clock -4 ms, spread 0 ms, from 3 beacons"},
      {-0.3, 1.5, 4, "12:03:00 clock +0 ms, spread 2 ms, from 4 beacons"},
      {1000.0, 3, 5, "12:03:00 clock +1000 ms, spread 3 ms, from 5 beacons"},
      {1420.0, 3, 5,
       "12:03:00 clock +1420 ms, spread 3 ms, from 5 beacons; over a second off: press - once in the monitor, or start "
       "the time service"},
      {-2600.0, 3, 5,
       "12:03:00 clock -2600 ms, spread 3 ms, from 5 beacons; over a second off: press + 3 times in the monitor, or "
       "start the time service"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClockLine({kNoon + 180, {c.offset, c.spread, c.beacons}}), c.line);
  }
}

TEST(ClockLine, TheLogRecord) {
  EXPECT_EQ(ClockLogRecord({kNoon + 180, {142.44, 8.25, 7}}), "2026-12-25T12:03:00Z,142.4,8.2,7");
  EXPECT_EQ(ClockLogRecord({kNoon - 180, {-3.0, 0, 3}}), "2026-12-25T11:57:00Z,-3.0,0.0,3");
}

}  // namespace
}  // namespace velmaris
