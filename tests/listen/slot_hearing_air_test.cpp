// The detector on audio from the independently written generator, where a
// fault showed there.
#include <gtest/gtest.h>

#include <string>

#include "listen/air_audio.hpp"
#include "listen/slot_hearing.hpp"

namespace velmaris {
namespace {

using test::AirBeacon;
using test::AirSettings;
using test::AirSlot;
using test::MakeAirSlot;
using test::TruthOf;

// A strong beacon over its own leakage: a longer call sign laid over it,
// its gaps on the beacon's gaps and some of its runs there too, gathers
// more evidence than the beacon's own, but keys where the tone is not.
// Audio from the independent generator, with its receiver's shaping.
TEST(SlotHearing, AStrongBeaconOverItsLeakageIsNotTakenForALongerCallSign) {
  struct Strong {
    const char* callSign;
    double snrDb, leakageDb, elementMs, trimMs, riseMs, fallMs;
  };
  const Strong cases[] = {{"5Z4B", 20, -25, 53.85, 0.5, 3.7, 6.8},
                          {"VR2B", 20, -25, 54.13, -2.5, 4.2, 4.0},
                          {"ZL6B", 30, -30, 54.1, -3.0, 7.7, 6.7}};
  for (const Strong& c : cases) {
    for (const std::uint64_t seed : {1U, 2U}) {
      SCOPED_TRACE(std::string(c.callSign) + ", seed " + std::to_string(seed));
      AirSettings settings;
      settings.seed = seed;
      AirBeacon beacon;
      beacon.callSign = c.callSign;
      beacon.snrDb = c.snrDb;
      beacon.leakageDb = c.leakageDb;
      beacon.elementMs = c.elementMs;
      beacon.keyDownTrimMs = c.trimMs;
      beacon.riseMs = c.riseMs;
      beacon.fallMs = c.fallMs;
      settings.beacons.push_back(beacon);
      const AirSlot slot = MakeAirSlot(settings);
      const SlotHearing h = HearSlot({slot.samples, slot.rateHz, slot.slotStart}, c.callSign);
      ASSERT_TRUE(h.heard && h.delayMs);
      EXPECT_NEAR(*h.delayMs, TruthOf(beacon).callStartS * 1000, 3);
    }
  }
}

// Static crashes three times a second, 35 dB over a -10 dB beacon: their
// broadband bursts set the pitches tried and drew the call sign to
// themselves. Taken out, the beacon stands between them.
TEST(SlotHearing, AWeakBeaconIsHeardThroughAStormOfStaticCrashes) {
  struct Weak {
    const char* callSign;
    Controller controller;
  };
  const Weak cases[] = {{"OH2B", Controller::kOriginal},
                        {"ZL6B", Controller::kGps},
                        {"4U1UN", Controller::kOriginal},
                        {"VE8AT", Controller::kGps}};
  for (const Weak& c : cases) {
    for (const std::uint64_t seed : {3U, 7U}) {
      SCOPED_TRACE(std::string(c.callSign) + ", seed " + std::to_string(seed));
      AirSettings settings;
      settings.seed = seed;
      settings.crashes = {3, 25};
      AirBeacon beacon;
      beacon.callSign = c.callSign;
      beacon.snrDb = -10;
      beacon.controller = c.controller;
      settings.beacons.push_back(beacon);
      const AirSlot slot = MakeAirSlot(settings);
      const SlotHearing h = HearSlot({slot.samples, slot.rateHz, slot.slotStart}, c.callSign);
      ASSERT_TRUE(h.heard && h.delayMs);
      EXPECT_NEAR(*h.delayMs, TruthOf(beacon).callStartS * 1000, 5);
    }
  }
}

// A strong beacon that comes again by a second path, 3 dB down and 60 ms
// later: the echo fills its gaps near its own level, but it is the
// beacon's own keying come again, not another signal's.
TEST(SlotHearing, AStrongBeaconWithAnEchoInItsGapsIsHeard) {
  for (const std::uint64_t seed : {3U, 5U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    AirSettings settings;
    settings.seed = seed;
    AirBeacon beacon;
    beacon.callSign = "VR2B";
    beacon.controller = Controller::kGps;
    beacon.snrDb = 20;
    beacon.echoDb = -3;
    beacon.echoDelayMs = 60;
    beacon.elementMs = 54.39;
    beacon.keyDownTrimMs = 0.8;
    beacon.riseMs = 6.9;
    beacon.fallMs = 2.1;
    settings.beacons.push_back(beacon);
    const AirSlot slot = MakeAirSlot(settings);
    const SlotHearing h = HearSlot({slot.samples, slot.rateHz, slot.slotStart}, beacon.callSign);
    ASSERT_TRUE(h.heard && h.delayMs);
    EXPECT_NEAR(*h.delayMs, TruthOf(beacon).callStartS * 1000, 3);
  }
}

}  // namespace
}  // namespace velmaris
