// The slot detector measured on held-out audio: band audio from a
// generator written apart from the detector and from the generator it was
// tuned on. Usage: velmaris_listen_held_out [SLOTS [THREADS]]
//
// Each row is SLOTS slots (the noise-alone row ten times as many) of fixed
// seeds; its threads share the row. A slot's beacon is the timetable's for
// a random band and slot; pitch 400-1000 Hz with a few Hz of frequency
// error, path 3-70 ms, edges and key-down lengths as a receiver shapes
// them. SNR: the 100-W dash's power against the noise in 2500 Hz.
//
//   heard   the beacon heard at its pitch (within 10 Hz) and delay (30 ms)
//   wrong   heard, but further off than that
//   false   on a row without the slot's beacon: heard all the same
//   dly     median |delay error| of the right hearings, ms (the delay runs
//           from the slot's start to the call's first element, path included)
//   bias    median delay error, heard minus sent, ms
//   Hz off  median |pitch error| of all hearings, Hz
//   snr     median error of the 100-W dash's SNR, dB, and the median |error|
// A figure short of its goal is followed by MISSED.
//
// VELMARIS_HELD_OUT_ROWS=TEXT runs only the rows whose name holds TEXT;
// VELMARIS_HELD_OUT_DUMP=FOLDER writes there each slot the detector got
// wrong (a beacon not heard right, or one heard where there was none) as a
// 16-bit WAV file, and a line for it in FOLDER/index.txt: the row, the
// call sign asked for, what was sent and what was heard.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"
#include "listen/air_audio.hpp"
#include "listen/slot_hearing.hpp"

namespace {

using velmaris::Controller;
using velmaris::test::AirBeacon;
using velmaris::test::AirSettings;
using Rng = std::mt19937_64;

constexpr double kPitchToleranceHz = 10;
constexpr double kDelayToleranceMs = 30;
constexpr int kNoiseAloneFactor = 10;
constexpr int kBaseRate = 8000;

double Uniform(Rng& rng, double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); }
int Pick(Rng& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

enum class Who { kOriginal, kGps, kBoth };

// The slot's place in the timetable, drawn per slot.
struct SlotPlace {
  std::string expected;  // the call sign the detector is asked for
  std::string previous;  // the same band's slot before
  std::string next;      // and after
  std::string other;     // another of the 18, not the expected one
  Controller controller = Controller::kOriginal;
  double pitchHz = 700;  // where the slot's beacon is, or would be
};

struct Goals {
  std::optional<double> minHeardPct;
  std::optional<double> maxFalsePct;
  std::optional<double> maxDelayMs;
  std::optional<double> maxSnrErrorDb;  // on the median |error|
};

using Customise = std::function<void(Rng&, AirSettings&, const SlotPlace&)>;

struct Row {
  std::string name;
  bool beacon = true;  // the slot's own beacon on the air
  Who who = Who::kBoth;
  double snrDb = 0;
  int rateHz = kBaseRate;
  bool steady = false;  // the SNR column counts
  Goals goals{};
  Customise customise{};
  int slotsFactor = 1;
};

// A beacon keyed by its controller, shaped as a receiver hears it.
AirBeacon DrawBeacon(Rng& rng, std::string call, Controller controller, double snrDb, double pitchHz) {
  AirBeacon b;
  b.callSign = std::move(call);
  b.controller = controller;
  b.snrDb = snrDb;
  b.pitchHz = pitchHz;
  b.pathDelayMs = Uniform(rng, 3, 70);
  b.keyDownTrimMs = Uniform(rng, -3, 2);
  b.riseMs = Uniform(rng, 2, 8);
  b.fallMs = Uniform(rng, 2, 8);
  if (controller == Controller::kOriginal) {
    b.callStartS = Uniform(rng, 0.110, 0.160);
    b.elementMs = Uniform(rng, 53.8, 54.2);
    b.dashPeriodS = Uniform(rng, 1.162, 1.166);
  } else {
    b.callStartS = Uniform(rng, 0.132, 0.136);
    b.elementMs = Uniform(rng, 54.0, 54.5);
    b.dashPeriodS = Uniform(rng, 1.320, 1.322);
  }
  return b;
}

SlotPlace DrawPlace(Rng& rng, Who who) {
  const velmaris::Band band = Pick(rng, 1, velmaris::kBandCount);
  const velmaris::SlotIndex slot = Pick(rng, 0, velmaris::kSlotCount - 1);
  const auto call = [&](velmaris::SlotIndex s) {
    const int beacon = velmaris::BeaconOnAir((s + velmaris::kSlotCount) % velmaris::kSlotCount, band);
    return std::string(velmaris::kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)]);
  };
  SlotPlace place;
  place.expected = call(slot);
  place.previous = call(slot - 1);
  place.next = call(slot + 1);
  do {
    place.other =
        std::string(velmaris::kNcdxfCallSigns[static_cast<std::size_t>(Pick(rng, 0, velmaris::kBeaconCount - 1))]);
  } while (place.other == place.expected);
  place.controller = who == Who::kOriginal  ? Controller::kOriginal
                     : who == Who::kGps     ? Controller::kGps
                     : Pick(rng, 0, 1) == 0 ? Controller::kOriginal
                                            : Controller::kGps;
  place.pitchHz = Uniform(rng, 400, 1000) + Uniform(rng, -4, 4);
  return place;
}

struct Outcome {
  bool heard = false;
  bool right = false;
  double delayErrorMs = 0;  // heard minus sent
  double pitchErrorHz = 0;
  std::optional<double> snrErrorDb;
  std::string dumped;  // the WAV file written of it, and what it held
};

// A row's seeds follow from its name, so that rows added or taken away
// leave the others' slots as they were.
std::uint64_t SeedOfRow(std::string_view name) {
  constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL, kFnvPrime = 1099511628211ULL;
  std::uint64_t hash = kFnvOffset;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return hash;
}

// Where the slots the detector got wrong go as WAV files, when asked for.
struct Dump {
  std::string folder;  // empty: none
};

void WriteWav(const std::string& path, const velmaris::test::AirSlot& slot) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    (void)std::fprintf(stderr, "velmaris_listen_held_out: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(73);
  }
  const auto le = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      (void)std::fputc(static_cast<int>((value >> (8U * static_cast<unsigned>(i))) & 0xFFU), file);
  };
  const auto data = static_cast<std::uint32_t>(slot.samples.size() * 2);
  const auto rate = static_cast<std::uint32_t>(slot.rateHz);
  (void)std::fputs("RIFF", file);
  le(36 + data, 4);
  (void)std::fputs("WAVEfmt ", file);
  le(16, 4);
  le(1, 2);  // PCM
  le(1, 2);  // mono
  le(rate, 4);
  le(rate * 2, 4);
  le(2, 2);
  le(16, 2);
  (void)std::fputs("data", file);
  le(data, 4);
  for (const float v : slot.samples) {
    const auto sample = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0F, 1.0F) * 32767.0F));
    le(static_cast<std::uint16_t>(sample), 2);
  }
  if (std::fclose(file) != 0) {
    (void)std::fprintf(stderr, "velmaris_listen_held_out: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(73);
  }
}

std::string Describe(const SlotPlace& place, const AirSettings& settings, const velmaris::SlotHearing& hearing) {
  char text[256];
  std::string sent = "no beacon";
  if (!settings.beacons.empty()) {
    const AirBeacon& b = settings.beacons.front();
    const velmaris::test::AirTruth truth = velmaris::test::TruthOf(b);
    (void)std::snprintf(text, sizeof text, "%s %s %+.1f dB at %.1f Hz, delay %.1f ms", b.callSign.c_str(),
                        b.controller == Controller::kOriginal ? "original" : "GPS", b.snrDb, truth.pitchHz,
                        truth.callStartS * 1000);
    sent = text;
  }
  if (hearing.heard) {
    (void)std::snprintf(text, sizeof text, "heard at %.1f Hz, delay %.1f ms, %d dashes, first %+.1f dB",
                        hearing.pitchHz.value_or(0), hearing.delayMs.value_or(0), hearing.dashes,
                        hearing.dashSnrDb[0].value_or(0));
  } else {
    (void)std::snprintf(text, sizeof text, "not heard");
  }
  return "asked " + place.expected + "; sent " + sent + "; " + text;
}

Outcome RunSlot(const Row& row, int slotIndex, const Dump& dump) {
  Rng rng(SeedOfRow(row.name) + static_cast<unsigned>(slotIndex));
  const SlotPlace place = DrawPlace(rng, row.who);
  AirSettings settings;
  settings.rateHz = row.rateHz;
  settings.seed = rng();
  if (row.beacon)
    settings.beacons.push_back(DrawBeacon(rng, place.expected, place.controller, row.snrDb, place.pitchHz));
  if (row.customise) row.customise(rng, settings, place);
  const velmaris::test::AirSlot slot = velmaris::test::MakeAirSlot(settings);
  const velmaris::SlotAudio audio{slot.samples, slot.rateHz, slot.slotStart, {}};
  const velmaris::SlotHearing hearing = velmaris::HearSlot(audio, place.expected);
  Outcome outcome;
  outcome.heard = hearing.heard;
  if (row.beacon && hearing.heard) {
    const velmaris::test::AirTruth truth = velmaris::test::TruthOf(settings.beacons.front());
    outcome.pitchErrorHz = hearing.pitchHz ? std::abs(*hearing.pitchHz - truth.pitchHz) : 1e9;
    outcome.delayErrorMs = hearing.delayMs ? *hearing.delayMs - truth.callStartS * 1000 : 1e9;
    outcome.right = outcome.pitchErrorHz <= kPitchToleranceHz && std::abs(outcome.delayErrorMs) <= kDelayToleranceMs;
    if (hearing.dashSnrDb[0]) outcome.snrErrorDb = *hearing.dashSnrDb[0] - settings.beacons.front().snrDb;
  }
  const bool failed = row.beacon ? !outcome.right : outcome.heard;
  if (failed && !dump.folder.empty()) {
    char name[64];
    (void)std::snprintf(name, sizeof name, "%016llx-%04d.wav", static_cast<unsigned long long>(SeedOfRow(row.name)),
                        slotIndex);
    WriteWav(dump.folder + "/" + name, slot);
    outcome.dumped = std::string(name) + "  " + row.name + "; " + Describe(place, settings, hearing);
  }
  return outcome;
}

double Median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Figure(double value, const char* format, bool missed) {
  if (std::isnan(value)) return "-";
  char text[32];
  (void)std::snprintf(text, sizeof text, format, value);
  return std::string(text) + (missed ? " MISSED" : "");
}

struct Tally {
  int missed = 0;
};

void RunRow(const Row& row, int slots, int threads, const Dump& dump, Tally& tally) {
  const int count = slots * row.slotsFactor;
  std::vector<Outcome> outcomes(static_cast<std::size_t>(count));
  std::atomic<int> nextSlot{0};
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = nextSlot++; i < count; i = nextSlot++) outcomes[static_cast<std::size_t>(i)] = RunSlot(row, i, dump);
    });
  }
  for (std::thread& worker : workers) worker.join();
  if (!dump.folder.empty()) {
    const std::string index = dump.folder + "/index.txt";
    std::FILE* file = std::fopen(index.c_str(), "a");
    if (file == nullptr) {
      (void)std::fprintf(stderr, "velmaris_listen_held_out: cannot write %s: %s\n", index.c_str(),
                         std::strerror(errno));
      std::exit(73);
    }
    for (const Outcome& o : outcomes) {
      if (!o.dumped.empty()) (void)std::fprintf(file, "%s\n", o.dumped.c_str());
    }
    (void)std::fclose(file);
  }

  int heard = 0, right = 0;
  std::vector<double> delays, delayBiases, snrErrors, snrMagnitudes, pitches;
  for (const Outcome& o : outcomes) {
    heard += o.heard ? 1 : 0;
    if (row.beacon && o.heard) pitches.push_back(o.pitchErrorHz);
    if (!o.right) continue;
    ++right;
    delays.push_back(std::abs(o.delayErrorMs));
    delayBiases.push_back(o.delayErrorMs);
    if (o.snrErrorDb) {
      snrErrors.push_back(*o.snrErrorDb);
      snrMagnitudes.push_back(std::abs(*o.snrErrorDb));
    }
  }
  const double total = count;
  const double heardPct = row.beacon ? 100.0 * right / total : std::nan("");
  const double wrongPct = row.beacon ? 100.0 * (heard - right) / total : std::nan("");
  const double falsePct = row.beacon ? std::nan("") : 100.0 * heard / total;
  const double delay = row.beacon ? Median(delays) : std::nan("");
  const double delayBias = row.beacon ? Median(delayBiases) : std::nan("");
  const double pitch = row.beacon ? Median(pitches) : std::nan("");
  const double snrBias = row.steady || row.goals.maxSnrErrorDb ? Median(snrErrors) : std::nan("");
  const double snrMagnitude = row.steady || row.goals.maxSnrErrorDb ? Median(snrMagnitudes) : std::nan("");
  const Goals& g = row.goals;
  const bool heardMissed = g.minHeardPct && !(heardPct >= *g.minHeardPct);
  const bool falseMissed = g.maxFalsePct && !(falsePct <= *g.maxFalsePct);
  const bool delayMissed = g.maxDelayMs && !(delay <= *g.maxDelayMs);
  const bool snrMissed = g.maxSnrErrorDb && !(snrMagnitude <= *g.maxSnrErrorDb);
  tally.missed += (heardMissed ? 1 : 0) + (falseMissed ? 1 : 0) + (delayMissed ? 1 : 0) + (snrMissed ? 1 : 0);

  std::string goal;
  if (g.minHeardPct) goal += "heard>=" + Figure(*g.minHeardPct, "%.0f", false) + " ";
  if (g.maxFalsePct) goal += "false<=" + Figure(*g.maxFalsePct, "%.1f", false) + " ";
  if (g.maxDelayMs) goal += "dly<=" + Figure(*g.maxDelayMs, "%.0f", false) + " ";
  if (g.maxSnrErrorDb) goal += "|snr|<=" + Figure(*g.maxSnrErrorDb, "%.0f", false);
  const std::string snr =
      std::isnan(snrBias) ? "-" : Figure(snrBias, "%+.1f", false) + "/" + Figure(snrMagnitude, "%.1f", snrMissed);
  std::printf("%-54s %5d %5d  %-13s %-7s %-13s %-12s %-6s %-7s %-16s %s\n", row.name.c_str(), row.rateHz, count,
              Figure(heardPct, "%.1f", heardMissed).c_str(), Figure(wrongPct, "%.1f", false).c_str(),
              Figure(falsePct, "%.1f", falseMissed).c_str(), Figure(delay, "%.1f", delayMissed).c_str(),
              Figure(delayBias, "%+.1f", false).c_str(), Figure(pitch, "%.1f", false).c_str(), snr.c_str(),
              goal.c_str());
  (void)std::fflush(stdout);
}

std::string Db(double db) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%+.0f dB", db);
  return text;
}

const char* WhoName(Who who) { return who == Who::kOriginal ? "original" : who == Who::kGps ? "GPS" : "both"; }

// A carrier, a keyed signal or a data signal near the beacon's pitch.
double NearPitch(Rng& rng, const SlotPlace& place, double lowHz, double highHz) {
  return place.pitchHz + (Pick(rng, 0, 1) == 0 ? -1 : 1) * Uniform(rng, lowHz, highHz);
}

// The same band's beacons of the slots before and after, at the same pitch
// give or take a few Hz.
void AddNeighbours(Rng& rng, AirSettings& s, const SlotPlace& p, double snrDb) {
  for (const auto& [call, offset] : {std::pair{p.previous, -10.0}, std::pair{p.next, 10.0}}) {
    AirBeacon n = DrawBeacon(rng, call, p.controller, snrDb, p.pitchHz + Uniform(rng, -3, 3));
    n.slotOffsetS = offset;
    s.beacons.push_back(n);
  }
}

// A listener's clock off by `clockS`: everything on the air comes that
// much later (earlier, when negative) against the slot's start it counts.
void ShiftClock(AirSettings& s, double clockS) {
  for (AirBeacon& b : s.beacons) b.slotOffsetS += clockS;
}

std::string ClockNote(double clockS) {
  if (clockS == 0) return "";
  char text[48];
  (void)std::snprintf(text, sizeof text, ", air %+.1f s off the clock", clockS);
  return text;
}

std::vector<Row> BeaconRows() {
  std::vector<Row> rows;
  const Goals none{};
  // Steady, white noise.
  for (Who who : {Who::kOriginal, Who::kGps}) {
    for (double snr : {-22.0, -20.0, -18.0, -15.0, -10.0, 0.0, 10.0, 20.0, 30.0}) {
      Goals g;
      g.minHeardPct = snr <= -22 ? 50 : snr < 0 ? 95 : 100;
      if (snr >= -20) g.maxDelayMs = 3;
      rows.push_back(
          {"steady " + std::string(WhoName(who)) + " " + Db(snr), true, who, snr, kBaseRate, true, g, {}, 1});
    }
  }
  const Goals strong{95, {}, {}, {}};
  // Key-up leakage and an echo under strong beacons.
  for (double snr : {20.0, 30.0}) {
    for (double leak : {-20.0, -25.0, -30.0, -35.0}) {
      rows.push_back({"leakage " + Db(leak) + ", beacon " + Db(snr), true, Who::kBoth, snr, kBaseRate, false,
                      leak <= -25 ? strong : none,
                      [leak](Rng&, AirSettings& s, const SlotPlace&) { s.beacons.front().leakageDb = leak; }});
    }
  }
  for (const auto& echo : {std::pair{-6.0, 25.0}, std::pair{-3.0, 60.0}}) {
    const double echoDb = echo.first, delayMs = echo.second;
    rows.push_back({"echo " + Db(echoDb) + " " + std::to_string(static_cast<int>(delayMs)) + " ms, beacon +20 dB", true,
                    Who::kBoth, 20, kBaseRate, false, none, [echoDb, delayMs](Rng&, AirSettings& s, const SlotPlace&) {
                      s.beacons.front().echoDb = echoDb;
                      s.beacons.front().echoDelayMs = delayMs;
                    }});
  }
  // A receiver's AGC, which squeezes the dashes' steps, through its passband.
  for (double snr : {-15.0, -10.0, 10.0, 20.0, 30.0}) {
    rows.push_back({"AGC 2/200 ms 20 dB/s, passband, " + Db(snr), true, Who::kBoth, snr, kBaseRate, false, strong,
                    [](Rng&, AirSettings& s, const SlotPlace&) {
                      s.agc.on = true;
                      s.passband = true;
                    }});
  }
  rows.push_back({"AGC fast decay 60 dB/s, leakage -30 dB, +30 dB", true, Who::kBoth, 30, kBaseRate, false, strong,
                  [](Rng&, AirSettings& s, const SlotPlace&) {
                    s.agc.on = true;
                    s.agc.decayDbPerS = 60;
                    s.agc.hangMs = 100;
                    s.passband = true;
                    s.beacons.front().leakageDb = -30;
                  }});
  // Fading.
  for (double hz : {0.2, 2.0}) {
    for (double snr : {-15.0, -10.0, 10.0, 20.0}) {
      char name[64];
      (void)std::snprintf(name, sizeof name, "QSB %.1f Hz Rayleigh, %s", hz, Db(snr).c_str());
      rows.push_back({name, true, Who::kBoth, snr, kBaseRate, false, strong,
                      [hz](Rng&, AirSettings& s, const SlotPlace&) { s.beacons.front().qsbHz = hz; }});
    }
  }
  // The same fades scaled to the slot's own mean: what is left is the
  // detector's, not the luck of a slot faded out as a whole.
  for (double hz : {0.2, 2.0}) {
    char name[64];
    (void)std::snprintf(name, sizeof name, "QSB %.1f Hz Rayleigh, slot mean held, -15 dB", hz);
    rows.push_back(
        {name, true, Who::kBoth, -15, kBaseRate, false, strong, [hz](Rng&, AirSettings& s, const SlotPlace&) {
           s.beacons.front().qsbHz = hz;
           s.beacons.front().qsbSlotMean = true;
         }});
  }
  for (double snr : {-10.0, 10.0}) {
    rows.push_back({"QSB 0.05 Hz Rayleigh, " + Db(snr), true, Who::kBoth, snr, kBaseRate, false, strong,
                    [](Rng&, AirSettings& s, const SlotPlace&) { s.beacons.front().qsbHz = 0.05; }});
  }
  for (double snr : {-15.0, -10.0, 10.0, 20.0}) {
    rows.push_back({"two paths, 20 Hz spread, " + Db(snr), true, Who::kBoth, snr, kBaseRate, false, strong,
                    [](Rng& rng, AirSettings& s, const SlotPlace&) {
                      s.beacons.front().spread = {20, Uniform(rng, 0.5, 2.0), Uniform(rng, -6, 0)};
                    }});
  }
  for (const auto& pair : {std::pair{10.0, -10.0}, std::pair{50.0, 10.0}, std::pair{50.0, 20.0}}) {
    const double spread = pair.first, snr = pair.second;
    rows.push_back({"two paths, " + std::to_string(static_cast<int>(spread)) + " Hz spread, " + Db(snr), true,
                    Who::kBoth, snr, kBaseRate, false, strong, [spread](Rng& rng, AirSettings& s, const SlotPlace&) {
                      s.beacons.front().spread = {spread, Uniform(rng, 0.5, 2.0), Uniform(rng, -6, 0)};
                    }});
  }
  rows.push_back({"log-normal fade 4 dB, -10 dB", true, Who::kBoth, -10, kBaseRate, false, none,
                  [](Rng&, AirSettings& s, const SlotPlace&) { s.beacons.front().logNormalDb = 4; }});
  // Drift.
  for (double snr : {-10.0, 10.0}) {
    rows.push_back({"drift 0.5 Hz/s, " + Db(snr), true, Who::kBoth, snr, kBaseRate, false, none,
                    [](Rng& rng, AirSettings& s, const SlotPlace&) {
                      s.beacons.front().driftHzPerS = Pick(rng, 0, 1) == 0 ? 0.5 : -0.5;
                    }});
  }
  rows.push_back({"wobble 3 Hz at 0.2 Hz, +10 dB", true, Who::kBoth, 10, kBaseRate, false, none,
                  [](Rng&, AirSettings& s, const SlotPlace&) { s.beacons.front().wobbleHz = 3; }});
  // What a band holds, under a beacon.
  rows.push_back({"carrier +20 dB 10-60 Hz off, beacon 0 dB",
                  true,
                  Who::kBoth,
                  0,
                  kBaseRate,
                  false,
                  {90, {}, {}, 2},
                  [](Rng& rng, AirSettings& s, const SlotPlace& p) {
                    s.carriers.push_back({NearPitch(rng, p, 10, 60), 20, -1, 20});
                  }});
  rows.push_back({"carrier +20 dB 60-300 Hz off, beacon 0 dB",
                  true,
                  Who::kBoth,
                  0,
                  kBaseRate,
                  false,
                  {90, {}, {}, 2},
                  [](Rng& rng, AirSettings& s, const SlotPlace& p) {
                    s.carriers.push_back({NearPitch(rng, p, 60, 300), 20, -1, 20});
                  }});
  rows.push_back({"carrier +10 dB starting mid-slot, beacon -10 dB", true, Who::kBoth, -10, kBaseRate, false, none,
                  [](Rng& rng, AirSettings& s, const SlotPlace& p) {
                    s.carriers.push_back({NearPitch(rng, p, 10, 100), 10, Uniform(rng, 0, 9), 20});
                  }});
  rows.push_back({"speech 0 dB, beacon -10 dB", true, Who::kBoth, -10, kBaseRate, false, none,
                  [](Rng& rng, AirSettings& s, const SlotPlace&) {
                    s.speech.push_back({0, Uniform(rng, -150, 150)});
                  }});
  rows.push_back({"speech +10 dB, beacon +10 dB", true, Who::kBoth, 10, kBaseRate, false, none,
                  [](Rng& rng, AirSettings& s, const SlotPlace&) {
                    s.speech.push_back({10, Uniform(rng, -150, 150)});
                  }});
  rows.push_back({"crashes 3/s at +25 dB, beacon -10 dB", true, Who::kBoth, -10, kBaseRate, false, none,
                  [](Rng&, AirSettings& s, const SlotPlace&) {
                    s.crashes = {3, 25};
                  }});
  rows.push_back({"crashes 1/s at +20 dB, beacon -10 dB", true, Who::kBoth, -10, kBaseRate, false, none,
                  [](Rng&, AirSettings& s, const SlotPlace&) {
                    s.crashes = {1, 20};
                  }});
  rows.push_back({"crashes 5/s at +35 dB, beacon +10 dB", true, Who::kBoth, 10, kBaseRate, false, none,
                  [](Rng&, AirSettings& s, const SlotPlace&) {
                    s.crashes = {5, 35};
                  }});
  rows.push_back({"hand CW +10 dB 0-60 Hz off, beacon 0 dB", true, Who::kBoth, 0, kBaseRate, false, none,
                  [](Rng& rng, AirSettings& s, const SlotPlace& p) {
                    s.handCw.push_back({NearPitch(rng, p, 0, 60), 10, Uniform(rng, 18, 30), Uniform(rng, -5, 0)});
                  }});
  rows.push_back({"hand CW +20 dB 30-60 Hz off, beacon +10 dB", true, Who::kBoth, 10, kBaseRate, false, none,
                  [](Rng& rng, AirSettings& s, const SlotPlace& p) {
                    s.handCw.push_back({NearPitch(rng, p, 30, 60), 20, Uniform(rng, 18, 30), Uniform(rng, -5, 0)});
                  }});
  rows.push_back({"RTTY 0 dB 100-300 Hz off, beacon -10 dB", true, Who::kBoth, -10, kBaseRate, false, none,
                  [](Rng& rng, AirSettings& s, const SlotPlace& p) {
                    s.data.push_back({velmaris::test::DataMode::kRtty, NearPitch(rng, p, 100, 300), 0});
                  }});
  rows.push_back({"PSK +10 dB 30-100 Hz off, beacon 0 dB", true, Who::kBoth, 0, kBaseRate, false, none,
                  [](Rng& rng, AirSettings& s, const SlotPlace& p) {
                    s.data.push_back({velmaris::test::DataMode::kPsk, NearPitch(rng, p, 30, 100), 10});
                  }});
  rows.push_back({"MFSK +10 dB 150-300 Hz off, beacon 0 dB", true, Who::kBoth, 0, kBaseRate, false, none,
                  [](Rng& rng, AirSettings& s, const SlotPlace& p) {
                    s.data.push_back({velmaris::test::DataMode::kMfsk, NearPitch(rng, p, 150, 300), 10});
                  }});
  for (double clockS : {0.0, -0.4}) {
    rows.push_back({"neighbours +30 dB" + ClockNote(clockS) + ", beacon -10 dB", true, Who::kBoth, -10, kBaseRate,
                    false, none, [clockS](Rng& rng, AirSettings& s, const SlotPlace& p) {
                      AddNeighbours(rng, s, p, 30);
                      ShiftClock(s, clockS);
                    }});
  }
  rows.push_back({"hum -5 dB, pink noise, passband ripple 2 dB, -15 dB", true, Who::kBoth, -15, kBaseRate, false, none,
                  [](Rng&, AirSettings& s, const SlotPlace&) {
                    s.humDb = -5;
                    s.pinkSlope = 1;
                    s.passband = true;
                    s.rippleDb = 2;
                  }});
  rows.push_back({"a band at once: QSB, crashes, speech, CW, AGC, +10 dB", true, Who::kBoth, 10, kBaseRate, false, none,
                  [](Rng& rng, AirSettings& s, const SlotPlace& p) {
                    s.beacons.front().qsbHz = 0.3;
                    s.beacons.front().leakageDb = -30;
                    s.crashes = {2, 20};
                    s.speech.push_back({0, Uniform(rng, -150, 150)});
                    s.handCw.push_back({NearPitch(rng, p, 100, 300), 10, Uniform(rng, 18, 30), -3});
                    s.agc.on = true;
                    s.passband = true;
                    s.humDb = -10;
                  }});
  // Sample rates.
  for (int rate : {11025, 12000, 16000, 22050, 44100, 48000}) {
    rows.push_back({"steady -15 dB at " + std::to_string(rate) + " Hz", true, Who::kBoth, -15, rate, true, strong, {}});
  }
  return rows;
}

std::vector<Row> NoBeaconRows() {
  std::vector<Row> rows;
  const Goals quiet{{}, 0.5, {}, {}};
  const auto add = [&](std::string name, Customise customise, int factor = 1, int rate = kBaseRate) {
    rows.push_back({std::move(name), false, Who::kBoth, 0, rate, false, quiet, std::move(customise), factor});
  };
  add("no beacon: noise alone", {}, kNoiseAloneFactor);
  add("no beacon: pink noise, hum, passband", [](Rng&, AirSettings& s, const SlotPlace&) {
    s.pinkSlope = 1;
    s.humDb = 0;
    s.passband = true;
  });
  for (double db : {-5.0, 0.0, 5.0, 10.0}) {
    add("no beacon: speech " + Db(db), [db](Rng& rng, AirSettings& s, const SlotPlace&) {
      s.speech.push_back({db, Uniform(rng, -150, 150)});
    });
  }
  add("no beacon: crashes 1/s at +20 dB", [](Rng&, AirSettings& s, const SlotPlace&) { s.crashes = {1, 20}; });
  add("no beacon: crashes 5/s at +30 dB", [](Rng&, AirSettings& s, const SlotPlace&) { s.crashes = {5, 30}; });
  add("no beacon: crashes 3/s +30 dB, AGC", [](Rng&, AirSettings& s, const SlotPlace&) {
    s.crashes = {3, 30};
    s.agc.on = true;
    s.passband = true;
  });
  for (double db : {0.0, 10.0, 20.0}) {
    add("no beacon: hand CW " + Db(db) + " at 18-30 wpm", [db](Rng& rng, AirSettings& s, const SlotPlace& p) {
      s.handCw.push_back({NearPitch(rng, p, 0, 60), db, Uniform(rng, 18, 30), Uniform(rng, -5, 0)});
    });
  }
  for (double db : {0.0, 10.0}) {
    add("no beacon: RTTY " + Db(db), [db](Rng& rng, AirSettings& s, const SlotPlace& p) {
      s.data.push_back({velmaris::test::DataMode::kRtty, NearPitch(rng, p, 0, 100), db});
    });
  }
  add("no beacon: PSK +10 dB", [](Rng& rng, AirSettings& s, const SlotPlace& p) {
    s.data.push_back({velmaris::test::DataMode::kPsk, NearPitch(rng, p, 0, 60), 10});
  });
  add("no beacon: MFSK +10 dB", [](Rng& rng, AirSettings& s, const SlotPlace& p) {
    s.data.push_back({velmaris::test::DataMode::kMfsk, NearPitch(rng, p, 0, 60), 10});
  });
  add("no beacon: carrier +20 dB, steady", [](Rng& rng, AirSettings& s, const SlotPlace& p) {
    s.carriers.push_back({NearPitch(rng, p, 0, 100), 20, -1, 20});
  });
  add("no beacon: carrier +20 dB, on/off at any time", [](Rng& rng, AirSettings& s, const SlotPlace& p) {
    const double a = Uniform(rng, -0.5, 10.5), b = Uniform(rng, -0.5, 10.5);
    s.carriers.push_back({NearPitch(rng, p, 0, 100), 20, std::min(a, b), std::max(a, b)});
  });
  add("no beacon: carrier +20 dB ending at the slot's edge", [](Rng& rng, AirSettings& s, const SlotPlace& p) {
    s.carriers.push_back({NearPitch(rng, p, 0, 100), 20, -1, Uniform(rng, -0.05, 0.15)});
  });
  add("no beacon: carriers +10 dB switched 1/s", [](Rng& rng, AirSettings& s, const SlotPlace& p) {
    double t = -0.5;
    while (t < 10.5) {
      s.carriers.push_back({NearPitch(rng, p, 0, 100), 10, t, t + Uniform(rng, 0.1, 1.2)});
      t += Uniform(rng, 0.5, 1.5);
    }
  });
  for (bool dashes : {true, false}) {
    for (double db : {0.0, 10.0, 20.0, 30.0}) {
      add(std::string("no beacon: another's call") + (dashes ? " and dashes " : " alone ") + Db(db),
          [db, dashes](Rng& rng, AirSettings& s, const SlotPlace& p) {
            AirBeacon other = DrawBeacon(rng, p.other, p.controller, db, p.pitchHz);
            other.dashes = dashes;
            s.beacons.push_back(other);
          });
    }
  }
  for (double clockS : {0.0, -0.4, 0.4}) {
    add("no beacon: neighbours +30 dB" + ClockNote(clockS), [clockS](Rng& rng, AirSettings& s, const SlotPlace& p) {
      AddNeighbours(rng, s, p, 30);
      ShiftClock(s, clockS);
    });
  }
  add("no beacon: a band at once, AGC", [](Rng& rng, AirSettings& s, const SlotPlace& p) {
    s.crashes = {2, 25};
    s.speech.push_back({0, Uniform(rng, -150, 150)});
    s.handCw.push_back({NearPitch(rng, p, 0, 60), 10, Uniform(rng, 18, 30), -3});
    s.data.push_back({velmaris::test::DataMode::kRtty, NearPitch(rng, p, 100, 300), 5});
    s.carriers.push_back({NearPitch(rng, p, 20, 200), 15, Uniform(rng, -1, 10), 20});
    s.agc.on = true;
    s.passband = true;
  });
  for (int rate : {11025, 12000, 16000, 22050, 44100, 48000}) {
    add("no beacon: noise alone at " + std::to_string(rate) + " Hz", {}, 1, rate);
  }
  return rows;
}

int ArgumentOr(int argc, char** argv, int index, int fallback) {
  if (argc <= index) return fallback;
  char* end = nullptr;
  const long value = std::strtol(argv[index], &end, 10);
  if (*end != '\0' || value < 1 || value > 1000000) {
    (void)std::fprintf(stderr, "velmaris_listen_held_out: \"%s\" is not a count from 1 up\n", argv[index]);
    std::exit(64);
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    (void)std::fprintf(stderr, "usage: velmaris_listen_held_out [SLOTS [THREADS]]\n");
    return 64;
  }
  const int slots = ArgumentOr(argc, argv, 1, 100);
  const int threads = ArgumentOr(argc, argv, 2, 6);
  const auto started = std::chrono::steady_clock::now();
  std::printf("The slot detector on held-out audio (a generator written apart from it): %d slots a row, %d threads\n",
              slots, threads);
  std::printf(
      "SNR: the 100-W dash against the noise in 2500 Hz. heard: at the pitch (10 Hz) and delay (30 ms);\n"
      "dly: median |delay error| ms, bias: its signed median (heard minus sent); Hz off: median |pitch error|;\n"
      "snr: median error/median |error| dB of the 100-W dash\n\n");
  std::printf("%-54s %5s %5s  %-13s %-7s %-13s %-12s %-6s %-7s %-16s %s\n", "row", "Hz", "slots", "heard %", "wrong %",
              "false %", "dly ms", "bias", "Hz off", "snr dB", "goal");
  const char* only = std::getenv("VELMARIS_HELD_OUT_ROWS");
  const char* dumpTo = std::getenv("VELMARIS_HELD_OUT_DUMP");
  const Dump dump{dumpTo != nullptr ? dumpTo : ""};
  const auto chosen = [&](const Row& row) { return only == nullptr || row.name.find(only) != std::string::npos; };
  Tally tally;
  for (const Row& row : BeaconRows()) {
    if (chosen(row)) RunRow(row, slots, threads, dump, tally);
  }
  std::printf("\n");
  for (const Row& row : NoBeaconRows()) {
    if (chosen(row)) RunRow(row, slots, threads, dump, tally);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("\n%d figures MISSED their goals; %.0f s\n", tally.missed, seconds);
  return 0;
}
