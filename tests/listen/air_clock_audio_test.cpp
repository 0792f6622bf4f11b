#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "data/beacon_locations.hpp"
#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"
#include "listen/air_clock.hpp"
#include "listen/beacon_audio.hpp"
#include "listen/slot_hearing.hpp"

namespace velmaris {
namespace {

using test::AudioPlan;
using test::BeaconVoice;

constexpr std::int64_t kCycleStart = 1798207200 + 180;  // 2026-12-25T14:03:00Z
constexpr double kLeadInS = 0.5;
constexpr int kRate = 8000;
const GeoPoint kListener = *LocatorCentre("JO62qm");  // Berlin

double ShortPathMs(int beacon) { return ShortPathDelayMs(kListener, BeaconLocation(beacon)); }
double LongPathMs(int beacon) { return 2 * 6371.0 * std::numbers::pi / 299.792458 - ShortPathMs(beacon); }

struct Case {
  const char* name;
  double offsetMs;   // how far the computer's clock is ahead
  double latencyMs;  // the receiver's own delay, as --latency-ms gives it
};

// One cycle on 14.100 (beacon n in slot n-1) as a listener near Berlin
// hears it: five strong beacons on the short path, of both controllers;
// W6WX strong but the long way round, 70 ms later; ZS6DN heard below
// 0 dB and read 150 ms off. The rest are silent.
ClockReading ReadTheClockFromACycle(const Case& c) {
  AudioPlan plan;
  plan.seed = 29;
  plan.startSecond = kCycleStart - 1;
  plan.startFraction = 1 - kLeadInS;
  plan.seconds = kLeadInS + 180 + 1;
  plan.band = 1;
  for (auto& voice : plan.voices) voice.present = false;
  const double lateBy = c.offsetMs + c.latencyMs;
  auto voice = [&](int beacon, double snrDb, double delayMs, Controller controller) {
    plan.voices[static_cast<std::size_t>(beacon - 1)] =
        BeaconVoice{.snrDb = snrDb, .pitchHz = 620.0 + 15 * beacon, .controller = controller, .delayMs = delayMs};
  };
  voice(1, 12, ShortPathMs(1) + lateBy, Controller::kOriginal);     // 4U1UN
  voice(5, 6, ShortPathMs(5) + lateBy, Controller::kGps);           // ZL6B
  voice(7, 9, ShortPathMs(7) + lateBy, Controller::kOriginal);      // JA2IGY
  voice(13, 20, ShortPathMs(13) + lateBy, Controller::kGps);        // 4X6TU
  voice(14, 15, ShortPathMs(14) + lateBy, Controller::kOriginal);   // OH2B
  voice(3, 15, LongPathMs(3) + lateBy, Controller::kOriginal);      // W6WX, the long path
  voice(11, -8, ShortPathMs(11) + lateBy + 150, Controller::kGps);  // ZS6DN, weak
  const std::vector<float> audio = test::GenerateBeaconAudio(plan);

  AirClock clock(kListener, c.latencyMs);
  std::optional<ClockReading> reading;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const auto from = static_cast<std::size_t>(slot) * kSlotSeconds * kRate;
    const std::span<const float> samples(audio.data() + from, audio.size() - from);
    const int beacon = BeaconOnAir(slot, 1);
    const SlotHearing hearing = HearSlot({samples, kRate, static_cast<std::size_t>(kLeadInS * kRate)},
                                         kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)]);
    if (auto closed = clock.Add(kCycleStart + std::int64_t{kSlotSeconds} * slot, beacon, hearing)) reading = closed;
  }
  EXPECT_TRUE(reading) << c.name;
  return reading.value_or(ClockReading{});
}

TEST(AirClockFromAudio, TheOffsetWithin5MsFromFiveBeacons) {
  const Case cases[] = {
      {"the clock 37 ms ahead, the receiver 12 ms late", 37, 12},
      {"the clock 120 ms behind", -120, 0},
      {"the clock right, the receiver 25 ms late", 0, 25},
  };
  for (const Case& c : cases) {
    const ClockReading reading = ReadTheClockFromACycle(c);
    EXPECT_NEAR(reading.estimate.offsetMs, c.offsetMs, 5.0) << c.name;
    EXPECT_EQ(reading.estimate.beacons, 5) << c.name << ": the long path and the weak beacon left out";
    EXPECT_EQ(reading.cycleEndUtc, kCycleStart + 180) << c.name;
  }
}

}  // namespace
}  // namespace velmaris
