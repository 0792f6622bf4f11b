// How well and how fast the slot detector hears beacons in generated
// audio of fixed seeds: a table of rows, each over many slots, and the
// figures the detector has to hold. Not a pass/fail test: it prints what
// it measured, and marks a figure it misses with "MISSED".
//
// Usage: velmaris_listen_quality [SLOTS]   (SLOTS a row, default 200;
// the noise-alone row takes ten times as many)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"
#include "listen/beacon_audio.hpp"
#include "listen/slot_hearing.hpp"

namespace {

using velmaris::Controller;
using velmaris::SlotHearing;
using velmaris::test::AudioPlan;
using velmaris::test::BeaconVoice;

constexpr std::int64_t kFirstSlot = 1798207200;  // 2026-12-25T14:00:00Z
constexpr double kLeadInS = 0.5;

struct Row {
  std::string name;
  std::optional<double> snrDb;  // none: no beacon
  bool fading = false;
  enum Other { kNone, kCarrier, kKeyed, kClipped } other = kNone;
  double otherSnrDb = 0;
  int slotsFactor = 1;
};

struct Trial {
  AudioPlan plan;
  std::int64_t slot;
  std::string call;
  BeaconVoice voice;
};

Trial MakeTrial(const Row& row, int index, std::uint64_t seed, int rateHz) {
  std::mt19937_64 random(seed * 7919 + static_cast<std::uint64_t>(index));
  std::uniform_real_distribution<double> uniform(0, 1);
  Trial t;
  t.slot = kFirstSlot + 10 * static_cast<std::int64_t>(index);
  t.voice.present = row.snrDb.has_value();
  t.voice.snrDb = row.snrDb.value_or(0);
  t.voice.pitchHz = 400 + 600 * uniform(random);
  t.voice.controller = index % 2 == 0 ? Controller::kOriginal : Controller::kGps;
  t.voice.elementMs = t.voice.controller == Controller::kGps && index % 4 == 1 ? 54.5 : 54.0;
  t.voice.delayMs = 150 * uniform(random) - 10;
  t.voice.fading = row.fading;
  AudioPlan& plan = t.plan;
  plan.seed = seed + static_cast<std::uint64_t>(index);
  plan.rateHz = rateHz;
  plan.startSecond = t.slot - 1;
  plan.startFraction = 1 - kLeadInS;
  plan.seconds = kLeadInS + velmaris::kSlotSeconds + 0.1;
  plan.band = 1 + index % velmaris::kBandCount;
  plan.voices.fill(t.voice);
  const double side = (uniform(random) < 0.5 ? -1 : 1) * (100 + 100 * uniform(random));
  const double otherPitch = row.snrDb ? t.voice.pitchHz + side : 400 + 600 * uniform(random);
  if (row.other == Row::kCarrier) {
    plan.interferers.carrierSnrDb = row.otherSnrDb;
    plan.interferers.carrierPitchHz = otherPitch;
  } else if (row.other == Row::kClipped) {
    plan.interferers.clipLevel = row.otherSnrDb;
  } else if (row.other == Row::kKeyed) {
    plan.interferers.keyedSnrDb = row.otherSnrDb;
    plan.interferers.keyedPitchHz = otherPitch;
  }
  const int minute = static_cast<int>((t.slot / 60) % 60), second = static_cast<int>(t.slot % 60);
  const int beacon = velmaris::BeaconOnAir(velmaris::SlotIndexOf(minute, second), plan.band);
  t.call = std::string(velmaris::kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)]);
  return t;
}

SlotHearing Hear(const std::vector<float>& audio, int rateHz, const std::string& call) {
  velmaris::SlotAudio slot{audio, rateHz, static_cast<std::size_t>(std::lround(kLeadInS * rateHz))};
  return velmaris::HearSlot(slot, call);
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Figures {
  int slots = 0, heard = 0, wrongPitch = 0;
  std::vector<double> snrError, delayError, pitchError;
  double dashes = 0;
};

Figures RunRow(const Row& row, int slots, int rateHz) {
  Figures f;
  for (int i = 0; i < slots; ++i) {
    const Trial t = MakeTrial(row, i, 20261225, rateHz);
    const SlotHearing h = Hear(velmaris::test::GenerateBeaconAudio(t.plan), rateHz, t.call);
    ++f.slots;
    if (!h.heard) continue;
    if (!row.snrDb || std::abs(*h.pitchHz - t.voice.pitchHz) > 10) {
      ++f.wrongPitch;
      continue;
    }
    ++f.heard;
    f.dashes += h.dashes;
    f.pitchError.push_back(std::abs(*h.pitchHz - t.voice.pitchHz));
    f.delayError.push_back(std::abs(*h.delayMs - t.voice.delayMs));
    for (int d = 0; d < h.dashes; ++d) {
      const double truth = *row.snrDb - 10 * d;
      if (truth >= -20 && !row.fading) f.snrError.push_back(*h.dashSnrDb[static_cast<std::size_t>(d)] - truth);
    }
  }
  return f;
}

std::string Percent(int part, int whole) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%5.1f %%", whole ? 100.0 * part / whole : 0.0);
  return text;
}

// A figure as the table shows it: "-" where the row has none (no slot
// heard, or no steady SNR to compare), rather than "nan".
std::string Figure(double value, const char* format) {
  if (std::isnan(value)) return "-";
  char text[32];
  (void)std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const auto slots = static_cast<int>(argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 200L);
  const std::vector<Row> rows = {
      {"+10 dB steady", 10.0},
      {"+10 dB fading", 10.0, true},
      {"  0 dB steady", 0.0},
      {"  0 dB fading", 0.0, true},
      {"-10 dB steady", -10.0},
      {"-10 dB fading", -10.0, true},
      {"-15 dB steady", -15.0},
      {"-15 dB fading", -15.0, true},
      {"-20 dB steady", -20.0},
      {"-20 dB fading", -20.0, true},
      {"-10 dB, carrier +10 dB 100-200 Hz away", -10.0, false, Row::kCarrier, 10},
      {"-10 dB, keyed CW +0 dB 100-200 Hz away", -10.0, false, Row::kKeyed, 0},
      {"-10 dB, clipped at 1.5 x the noise RMS", -10.0, false, Row::kClipped, 0.03},
      {"noise alone", std::nullopt, false, Row::kNone, 0, 10},
      {"a carrier alone (+10 dB)", std::nullopt, false, Row::kCarrier, 10, 2},
      {"keyed CW alone (0 dB)", std::nullopt, false, Row::kKeyed, 0, 2},
      {"keyed CW alone (+15 dB)", std::nullopt, false, Row::kKeyed, 15, 2},
  };
  std::printf("slot detector on generated 8-kHz audio: SNR of the 100-W dash, noise in 2500 Hz;\n");
  std::printf("pitch 400-1000 Hz, delay -10..140 ms, controllers alternating; %d slots a row\n", slots);
  std::printf("heard: the beacon at its pitch (within 10 Hz); false: a beacon heard at another pitch, or where\n");
  std::printf("there is none; dashes: how many heard, when heard; snr: of each dash heard whose SNR is -20 dB or\n");
  std::printf("more, steady rows only; delay and pitch: of the slots heard\n\n");
  std::printf("  %-40s %8s %8s %6s %9s %9s %9s %9s\n", "row", "heard", "false", "dashes", "snr bias", "|snr err|",
              "delay err", "pitch err");
  std::printf("  %-40s %8s %8s %6s %9s %9s %9s %9s\n", "", "", "", "(mean)", "(mean)", "(median)", "(median)",
              "(95 %)");
  int missed = 0;
  for (const Row& row : rows) {
    const Figures f = RunRow(row, slots * row.slotsFactor, 8000);
    double bias = 0;
    for (const double e : f.snrError) bias += e;
    bias = f.snrError.empty() ? NAN : bias / static_cast<double>(f.snrError.size());
    std::vector<double> absolute;
    for (const double e : f.snrError) absolute.push_back(std::abs(e));
    std::printf("  %-40s %8s %8s %6.2f %9s %9s %9s %9s\n", row.name.c_str(), Percent(f.heard, f.slots).c_str(),
                Percent(f.wrongPitch, f.slots).c_str(), f.heard ? f.dashes / f.heard : 0.0,
                Figure(bias, "%+.2f").c_str(), Figure(Median(absolute), "%.2f").c_str(),
                Figure(Median(f.delayError), "%.1f ms").c_str(),
                Figure(Percentile(f.pitchError, 0.95), "%.2f Hz").c_str());
    // The figures to hold.
    auto hold = [&](bool ok, const char* what) {
      if (!ok) {
        std::printf("    MISSED: %s\n", what);
        ++missed;
      }
    };
    const double heard = f.slots ? 100.0 * f.heard / f.slots : 0;
    if (row.snrDb && *row.snrDb == -15) hold(heard >= (row.fading ? 85 : 95), "heard at -15 dB");
    if (row.snrDb && *row.snrDb == -20 && !row.fading) hold(heard >= 50, "heard at -20 dB");
    if (!row.snrDb) hold(100.0 * f.wrongPitch / f.slots <= 0.5, "at most 0.5 % false beacons");
    if (row.snrDb && f.heard) {
      if (*row.snrDb >= -15) hold(Median(f.delayError) <= 3, "delay's median error at most 3 ms from -15 dB up");
      hold(Percentile(f.pitchError, 0.95) <= 2, "pitch within 2 Hz");
      if (!row.fading && !f.snrError.empty()) hold(std::abs(bias) <= 1, "dash SNR within 1 dB on average");
    }
  }

  // Speed: an hour of slots, one core.
  for (const int rate : {8000, 48000}) {
    const int count = rate == 8000 ? 360 : 60;
    double seconds = 0;
    for (int i = 0; i < count; ++i) {
      const Trial t = MakeTrial({"", -10.0}, i, 99, rate);
      const std::vector<float> audio = velmaris::test::GenerateBeaconAudio(t.plan);
      const std::clock_t before = std::clock();
      (void)Hear(audio, rate, t.call);
      seconds += static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    }
    const double perHour = seconds * 360 / count;
    std::printf("\n  speed at %5d Hz: %.2f ms CPU a slot, %.2f s for an hour of audio (%.0f times real time)", rate,
                1000 * seconds / count, perHour, 3600 / perHour);
    if (rate == 8000 && perHour >= 2) {
      std::printf("\n    MISSED: an hour of 8-kHz audio in under 2 s");
      ++missed;
    }
  }
  std::printf("\n\n  %s\n", missed ? "some figures MISSED (see above)" : "every figure held");
  return 0;
}
