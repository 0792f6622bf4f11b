// How well the clock is read from the beacons: generated audio of the
// five bands in turn, three minutes each (a 15-minute cycle of all 90
// band and beacon pairs), for listeners in four places, each with a clock
// off by a known amount and a receiver of a known latency. Beacons come
// at random strengths, some fading, some the long way round. It prints
// each reading's error and the figure the clock has to hold: every
// reading within 5 ms of the true offset. Not a pass/fail test.
//
// Usage: velmaris_air_clock_bench [RUNS]   (15-minute runs, default 8)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "data/beacon_locations.hpp"
#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"
#include "listen/air_clock.hpp"
#include "listen/beacon_audio.hpp"
#include "listen/slot_hearing.hpp"

namespace {

using velmaris::AirClock;
using velmaris::BeaconLocation;
using velmaris::ClockReading;
using velmaris::Controller;
using velmaris::GeoPoint;
using velmaris::ShortPathDelayMs;
using velmaris::test::AudioPlan;
using velmaris::test::BeaconVoice;

constexpr std::int64_t kStart = 1798207200;  // 2026-12-25T14:00:00Z, a cycle's start
constexpr double kLeadInS = 0.5;
constexpr int kRate = 8000;
constexpr double kHeldMs = 5.0;

struct Place {
  const char* name;
  const char* locator;
};
constexpr Place kPlaces[] = {{"Berlin", "JO62qm"}, {"Boston", "FN42kj"}, {"Tokyo", "PM95tq"}, {"Sydney", "QF56od"}};

struct Run {
  std::string place;
  double offsetMs = 0, latencyMs = 0;
  std::vector<ClockReading> readings;
  int cyclesWithout = 0;
};

Run ListenFor15Minutes(int index) {
  std::mt19937_64 random(29 + static_cast<std::uint64_t>(index));
  std::uniform_real_distribution<double> uniform(0, 1);
  const Place& place = kPlaces[static_cast<std::size_t>(index) % std::size(kPlaces)];
  const GeoPoint listener = *velmaris::LocatorCentre(place.locator);
  Run run;
  run.place = place.name;
  run.offsetMs = 600 * uniform(random) - 300;
  run.latencyMs = 30 * uniform(random);

  AudioPlan plan;
  plan.seed = 1000 + static_cast<std::uint64_t>(index);
  plan.rateHz = kRate;
  plan.startSecond = kStart - 1;
  plan.startFraction = 1 - kLeadInS;
  plan.seconds = kLeadInS + 5 * 180 + 1;
  plan.band = 1;
  plan.cycleBands = true;
  for (int beacon = 1; beacon <= velmaris::kBeaconCount; ++beacon) {
    BeaconVoice& voice = plan.voices[static_cast<std::size_t>(beacon - 1)];
    const double shortPath = ShortPathDelayMs(listener, BeaconLocation(beacon));
    const bool longPath = uniform(random) < 0.15;
    const double path = longPath ? 2 * 6371.0 * std::numbers::pi / 299.792458 - shortPath : shortPath;
    voice.present = uniform(random) < 0.75;
    voice.snrDb = 40 * uniform(random) - 15;
    voice.pitchHz = 450 + 500 * uniform(random);
    voice.controller = beacon % 2 == 0 ? Controller::kOriginal : Controller::kGps;
    voice.fading = uniform(random) < 0.3;
    voice.delayMs = path + run.offsetMs + run.latencyMs;
  }
  const std::vector<float> audio = velmaris::test::GenerateBeaconAudio(plan);

  AirClock clock(listener, run.latencyMs);
  auto take = [&](const std::optional<ClockReading>& reading) {
    if (reading) run.readings.push_back(*reading);
  };
  for (int slot = 0; slot < 5 * velmaris::kSlotCount; ++slot) {
    const std::int64_t second = kStart + std::int64_t{10} * slot;
    const int band = velmaris::test::BandAt(plan, second);
    const int beacon = velmaris::BeaconOnAir(slot % velmaris::kSlotCount, band);
    const auto from = static_cast<std::size_t>(slot) * 10 * kRate;
    const std::span<const float> samples(audio.data() + from, audio.size() - from);
    const auto hearing = velmaris::HearSlot({samples, kRate, static_cast<std::size_t>(kLeadInS * kRate)},
                                            velmaris::kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)]);
    take(clock.Add(second, beacon, hearing));
  }
  take(clock.Finish());
  run.cyclesWithout = 5 - static_cast<int>(run.readings.size());
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, static_cast<int>(std::strtol(argv[1], nullptr, 10))) : 8;
  std::printf("clock from the air on generated 8-kHz audio: the five bands in turn, 15 minutes a run;\n");
  std::printf("beacons -15 to +25 dB, 30 %% fading, 15 %% on the long path; offset within +/-300 ms\n\n");
  std::printf("  %-8s %10s %9s %8s %12s %12s\n", "place", "offset", "latency", "readings", "worst error",
              "median error");
  std::vector<double> errors;
  int without = 0;
  for (int index = 0; index < runs; ++index) {
    const Run run = ListenFor15Minutes(index);
    std::vector<double> own;
    for (const auto& reading : run.readings) own.push_back(std::abs(reading.estimate.offsetMs - run.offsetMs));
    errors.insert(errors.end(), own.begin(), own.end());
    without += run.cyclesWithout;
    std::sort(own.begin(), own.end());
    std::printf("  %-8s %+7.1f ms %6.1f ms %8zu %9.1f ms %9.1f ms\n", run.place.c_str(), run.offsetMs, run.latencyMs,
                own.size(), own.empty() ? 0.0 : own.back(), own.empty() ? 0.0 : own[own.size() / 2]);
  }
  std::sort(errors.begin(), errors.end());
  const bool held = !errors.empty() && errors.back() <= kHeldMs;
  std::printf("\n  %zu readings, %d cycles with fewer than 3 strong beacons; worst error %.1f ms, median %.1f ms\n",
              errors.size(), without, errors.empty() ? 0.0 : errors.back(),
              errors.empty() ? 0.0 : errors[errors.size() / 2]);
  std::printf("  %s\n", held ? "every reading within 5 ms: held" : "MISSED: a reading more than 5 ms off");
  return 0;
}
