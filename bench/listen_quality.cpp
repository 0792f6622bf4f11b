// How well and how fast the slot detector hears beacons in generated
// audio of fixed seeds: a table of rows, each over many slots, under the
// impairments of a real band and receiver, and the figures the detector
// has to hold. Not a pass/fail test: it prints what it measured, and marks
// a figure it misses with "MISSED".
//
// Usage: velmaris_listen_quality [SLOTS [THREADS]]   (SLOTS a row, default
// 200; rows of interference alone take more, the slow rows fewer, each as
// its count says; THREADS, default 6, share a row's slots)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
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
using velmaris::test::Carrier;
using velmaris::test::ReceiverAgc;

// It falls on a whole hour, so kFirstSlot plus any multiple of 10 s lands on a slot's edge, which
// CallOfSlot relies on when it takes minute and second from it.
constexpr std::int64_t kFirstSlot = 1798207200;  // 2026-12-25T14:00:00Z
// Also the mark MakeTrial compares with: a trial whose lead-in is longer than this gets a tail as
// long as its lead-in instead of kTailS.
constexpr double kLeadInS = 0.5;                 // audio before the slot's start
constexpr double kTailS = 0.1;                   // ... and after its ten seconds
// Must stay longer than the 2.95 s that kWideEarliestS reaches back, or the wide search would
// begin before the audio does.
constexpr double kFarLeadInS = 3.5;              // for a clock behind or ahead
// The call window for a clock being checked: the default, widened by the
// 2.5 s a clock may be off either way.
constexpr double kWideEarliestS = -0.45 - 2.5, kWideLatestS = 1.0 + 2.5;
// RunTrial widens this for a drifting or spread tone, where the distance from one nominal pitch
// says less.
constexpr double kPitchToleranceHz = 10;  // a beacon heard further off is heard wrong
constexpr double kDelayToleranceMs = 30;  // ... and so is one this far off in time
constexpr int kDefaultThreads = 6;

// One slot to hear: its audio's plan, the call the timetable puts there,
// and the truth.
struct Trial {
  AudioPlan plan;
  std::string call;
  BeaconVoice voice;
  // An impairment may lengthen it; MakeTrial therefore works out the audio's start and length only
  // after the impairment has run.
  double leadInS = kLeadInS;
  bool wideWindow = false;             // the detector searches kWideEarliestS to kWideLatestS, where it can
  // Only noted by the impairment. MakeTrial adds the voices later, because it first fills every
  // voice with the slot's own.
  std::optional<double> neighboursDb;  // the beacons of the slots before and after, at this SNR
  // This and the delay are set last in MakeTrial, from the voice as impaired, and are what
  // RunTrial judges the detector against.
  double truePitchHz = 0;
  double trueDelayMs = 0;
};

// The goals of the issue a row is held to.
struct Goals {
  // An empty goal is not checked: the row is then only measured and cannot add to the missed
  // count.
  std::optional<double> minHeardPct{};
  std::optional<double> maxFalsePct{};
  std::optional<double> maxDelayMedianMs{};
  // Takes effect only on a row with compareSnr set, since PrintRow gathers no SNR errors
  // otherwise.
  std::optional<double> maxSnrErrorDb{};  // median |error| of the 100-W dash
  bool steadyFigures = false;             // pitch within 2 Hz and SNR bias within 1 dB, as on steady rows
};

using Impairment = std::function<void(Trial&, std::mt19937_64&)>;

// With kBoth the controllers alternate by slot index: even slots original, odd ones GPS.
enum class Controllers { kBoth, kOriginal, kGps };

// Rows are written with designated initialisers, so the fields must be named in the order declared
// here, and one left out takes its default.
struct Row {
  std::string name;
  // Without it the row turns round: whatever the detector hears counts as wrong, and the table's
  // main columns show the false slots.
  std::optional<double> snrDb{};  // none: no beacon in the slot
  Impairment impair{};
  Goals goals{};
  // main rounds the product and keeps it at 1 or more: 200 slots at a factor of 0.5 make 100, at
  // 10 they make 2000.
  double slotsFactor = 1;  // of SLOTS
  int rateHz = 8000;
  Controllers controllers = Controllers::kBoth;
  // Where it is false the SNR columns show "-", and the bias check of steadyFigures is skipped.
  bool compareSnr = false;  // the SNR is steady enough to be checked
  std::string group{};      // a heading printed before the row
};

// Each call advances the trial's own generator, so adding, dropping or moving a draw changes the
// values drawn after it in the same trial, and with them the figures.
double Uniform(std::mt19937_64& random, double from, double to) {
  return std::uniform_real_distribution<double>(from, to)(random);
}
double Side(std::mt19937_64& random) { return Uniform(random, 0, 1) < 0.5 ? -1 : 1; }

// The slot is in Unix seconds. For the second slot of the hour, kFirstSlot + 10, minute is 0 and
// second is 10. BeaconOnAir counts beacons from 1, hence the step down by one to index the call
// signs.
std::string CallOfSlot(std::int64_t slot, int band) {
  const int minute = static_cast<int>((slot / 60) % 60), second = static_cast<int>(slot % 60);
  const int beacon = velmaris::BeaconOnAir(velmaris::SlotIndexOf(minute, second), band);
  return std::string(velmaris::kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)]);
}

// The slot's beacon as a real one may sound: either controller as
// measured, elements 51 to 56 ms, its own pitch, path and receiver filter.
Trial MakeTrial(const Row& row, int index, std::uint64_t seed) {
  // The generator depends on the seed and index alone, not on the row or the thread. A trial can
  // so be repeated in any order, and rows with the same choice of controllers meet the same pitch,
  // path and filter at the same index, which makes them comparable.
  std::mt19937_64 random(seed * 7919 + static_cast<std::uint64_t>(index));
  Trial t;
  const std::int64_t slot = kFirstSlot + 10 * static_cast<std::int64_t>(index);
  BeaconVoice& v = t.voice;
  v.present = row.snrDb.has_value();
  v.snrDb = row.snrDb.value_or(0);
  v.pitchHz = Uniform(random, 400, 1000);
  // Parity decides only for kBoth; a kGps row has the GPS controller in every slot, whatever its
  // index.
  const bool gps = row.controllers == Controllers::kGps || (row.controllers == Controllers::kBoth && index % 2 == 1);
  v.controller = gps ? Controller::kGps : Controller::kOriginal;
  // With both controllers, indices 1, 5, 9 get 54.5 ms and 3, 7, 11 get 54.0 ms, so half the GPS
  // slots have the longer element.
  v.elementMs = gps && index % 4 == 1 ? 54.5 : 54.0;
  v.dashPeriodMs = gps ? Uniform(random, 1320, 1322) : Uniform(random, 1162, 1166);
  v.weightMs = Uniform(random, -3, 2);
  // Drawn evenly on a logarithmic scale, so narrow filters come up as often as wide ones: half the
  // slots fall below about 849 Hz, the geometric mean of 300 and 2400, not below 1350.
  v.filterHz = std::exp(Uniform(random, std::log(300.0), std::log(2400.0)));
  const double pathMs = Uniform(random, 3, 70);
  // With 3 to 70 ms of path this gives 137 to 204 ms for GPS and -7 to 210 ms for the original
  // controller, the ranges main prints; change them together.
  v.delayMs = (gps ? 134 : Uniform(random, -10, 140)) + pathMs;
  AudioPlan& plan = t.plan;
  plan.seed = seed + static_cast<std::uint64_t>(index);
  plan.rateHz = row.rateHz;
  // The band changes with each slot as well as the time, so the call sign to look for varies
  // through a row.
  plan.band = 1 + index % velmaris::kBandCount;
  t.call = CallOfSlot(slot, plan.band);
  // The place of this call matters. Impairments read the pitch and the call drawn above, and they
  // change the voice, the lead-in and the plan used below; run after the fill, their changes to
  // the voice would not reach the audio.
  if (row.impair) row.impair(t, random);
  // The start is split into a whole second and a fraction from 0 up to 1. A lead-in of 0.5 s gives
  // slot - 1 and 0.5; one of 3.5 s gives slot - 4 and 0.5.
  plan.startSecond = slot - static_cast<std::int64_t>(std::ceil(t.leadInS));
  plan.startFraction = std::ceil(t.leadInS) - t.leadInS;
  // A usual trial is 0.5 + 10 + 0.1 = 10.6 s long. One with the far lead-in is 3.5 + 10 + 3.5 = 17
  // s, so that a beacon shifted late by the clock still has audio to sound in.
  plan.seconds = t.leadInS + velmaris::kSlotSeconds + (t.leadInS > kLeadInS ? t.leadInS : kTailS);
  // Every beacon gets this slot's voice, so the one the timetable puts on the air needs no looking
  // up here.
  plan.voices.fill(t.voice);
  // A row of OtherCall has no snrDb either, yet does key a voice; its call sign being set is what
  // keeps it from being silenced here.
  if (!row.snrDb && t.voice.callSign.empty()) {
    for (auto& voice : plan.voices) voice.present = false;
  }
  // This has to follow the silencing above, because the neighbours also sound on rows that have no
  // beacon in the slot.
  if (t.neighboursDb) {
    for (const std::int64_t other : {slot - 10, slot + 10}) {
      const int minute = static_cast<int>((other / 60) % 60), second = static_cast<int>(other % 60);
      const int beacon = velmaris::BeaconOnAir(velmaris::SlotIndexOf(minute, second), plan.band);
      BeaconVoice& voice = plan.voices[static_cast<std::size_t>(beacon - 1)];
      // The neighbours share the slot's timing, filter and fading settings, and differ in level
      // and slightly in pitch.
      voice = t.voice;
      voice.present = true;
      voice.snrDb = *t.neighboursDb;
      voice.pitchHz += Uniform(random, -5, 5);  // each beacon's own frequency error
    }
  }
  // The pitch where the first dash sounds, and the call's start as the computer's clock has it.
  const double dashS = (t.voice.delayMs + velmaris::test::FirstDashMs(t.voice, t.call) + 500) / 1000;
  // The drift is given in Hz over a whole slot. At 20 Hz, a dash point 4.5 s into the slot lies 20
  // * 4.5 / 10 = 9 Hz above the starting pitch.
  t.truePitchHz = t.voice.pitchHz + t.voice.driftHz * dashS / velmaris::kSlotSeconds;
  // A clock that is ahead calls the slot's start too early, so the beacon seems late: 80 ms of
  // delay with the clock 0.5 s ahead is 580 ms, and with it 0.45 s behind, -370 ms.
  t.trueDelayMs = t.voice.delayMs + plan.clockAheadS * 1000;
  return t;
}

// Whether the detector can be told where to look for the call sign.
template <typename Audio>
constexpr bool kHasCallWindow = requires(Audio a) {
  // Nothing here is evaluated; the value is true if both members can be named. The bench so builds
  // with a SlotAudio that has a call window and with one that has none.
  a.window.earliestS;
  a.window.latestS;
};

template <typename Audio>
void WidenCallWindow(Audio& audio) {
  // The function has to be a template for this to work: only there is the untaken branch left
  // uncompiled, so that a type with no window is no error.
  if constexpr (kHasCallWindow<Audio>) {
    audio.window.earliestS = kWideEarliestS;
    audio.window.latestS = kWideLatestS;
  }
}

SlotHearing Hear(const Trial& t, const std::vector<float>& audio) {
  // The third value is the sample at which the slot starts: 4000 at 8 kHz. At 11025 Hz, 5512.5
  // rounds to 5513, a shift of under 0.05 ms, far inside the delay tolerance.
  velmaris::SlotAudio slot{audio, t.plan.rateHz, static_cast<std::size_t>(std::lround(t.leadInS * t.plan.rateHz))};
  // Has no effect where SlotAudio has no window; ClockGroup then says so in the heading.
  if (t.wideWindow) WidenCallWindow(slot);
  return velmaris::HearSlot(slot, t.call);
}

// One slot's outcome.
struct Outcome {
  // heard and wrong are never both set, and neither is set when the detector reports nothing. gps
  // is filled in for every slot, since PrintRow divides by the slots of each controller.
  bool heard = false, wrong = false, gps = false;
  int dashes = 0;
  // Absolute errors, meaningful only when heard is set; otherwise they stay 0 and must not enter
  // the statistics.
  double pitchError = 0, delayError = 0;
  std::vector<double> snrErrors;  // of each dash heard, the 100-W one first
};

Outcome RunTrial(const Row& row, int index) {
  // The table's fixed seed, so that two runs with the same arguments measure the same audio. The
  // speed test uses another.
  const Trial t = MakeTrial(row, index, 20261225);
  const SlotHearing h = Hear(t, velmaris::test::GenerateBeaconAudio(t.plan));
  Outcome o;
  o.gps = t.voice.controller == Controller::kGps;
  // A miss, not an error: it lowers the heard share but does not count as wrong.
  if (!h.heard) return o;
  // A drifting or spread tone has no one pitch: anywhere in its band is right.
  const double pitchTolerance = kPitchToleranceHz + std::abs(t.voice.driftHz) + t.voice.spreadHz / 2;
  // The order of the tests guards the rest: the optional pitch and delay are read only once known
  // to be there. The tolerance is 10 Hz for a steady tone, 30 Hz with a drift of 20 Hz, and 35 Hz
  // with a spread of 50 Hz.
  if (!row.snrDb || !h.pitchHz || !h.delayMs || std::abs(*h.pitchHz - t.truePitchHz) > pitchTolerance ||
      std::abs(*h.delayMs - t.trueDelayMs) > kDelayToleranceMs) {
    o.wrong = true;
    return o;
  }
  o.heard = true;
  o.dashes = h.dashes;
  o.pitchError = std::abs(*h.pitchHz - t.truePitchHz);
  o.delayError = std::abs(*h.delayMs - t.trueDelayMs);
  // Only the dashes the detector reports are compared, each expected 10 dB below the one before.
  for (int d = 0; d < h.dashes; ++d) {
    const double truth = *row.snrDb - 10 * d;
    const auto& measured = h.dashSnrDb[static_cast<std::size_t>(d)];
    // Dashes weaker than -20 dB are left out. On a -10 dB row the first two, at -10 and -20 dB,
    // are compared, and the third, at -30 dB, is not.
    if (truth >= -20 && measured) o.snrErrors.push_back(*measured - truth);
  }
  return o;
}

// The outcomes are ordered by slot index and do not depend on the number of threads, since each
// trial is made from its index alone.
std::vector<Outcome> RunRow(const Row& row, int slots, int threads) {
  // Sized before any thread starts and not resized after, so each thread can write its own
  // elements without a lock.
  std::vector<Outcome> outcomes(static_cast<std::size_t>(slots));
  std::atomic<int> next{0};
  auto work = [&] {
    // The atomic increment hands each index to exactly one thread. Threads take a new slot as they
    // finish one, so slow slots do not leave the others idle; each stops at the first index past
    // the end.
    for (int i = next++; i < slots; i = next++) outcomes[static_cast<std::size_t>(i)] = RunTrial(row, i);
  };
  std::vector<std::thread> pool;
  // Counting starts at 1 because the calling thread works too: 6 threads are 5 started here and
  // the caller. With 3 slots only 2 are started.
  for (int n = 1; n < std::min(threads, slots); ++n) pool.emplace_back(work);
  work();
  // The workers hold references to next, outcomes and row, so they must have ended before this
  // function returns. Joining also makes their results visible here.
  for (auto& thread : pool) thread.join();
  return outcomes;
}

// Takes a copy, so the caller's order survives the sort. An even count gives the upper of the two
// middle values: index 2 of 4. NAN for an empty list is shown as "-", but fails any comparison, so
// goals are guarded before it is used.
double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  // With p of 0.95, 100 values give index 95, the 96th smallest, and 10 values give index 9, the
  // largest. The cap keeps p of 1 inside the list.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}
// No slots at all give NAN rather than a division by zero, as for the original controller on a
// GPS-only row.
double Percent(int part, int whole) { return whole ? 100.0 * part / whole : NAN; }

// A figure as the table shows it: "-" where the row has none.
std::string Figure(double value, const char* format) {
  if (std::isnan(value)) return "-";
  // The format must take exactly one double. Row names, headings and goals are built with it too;
  // a text over 95 characters is cut short.
  char text[96];
  (void)std::snprintf(text, sizeof text, format, value);
  return text;
}

// --- The impairments, each as a row applies it ------------------------------------------

Impairment Leakage(double db) {
  // The level is captured by value, here and in the makers below, as the impairment runs long
  // after its maker has returned, and in several threads at once. It changes only the trial it is
  // given.
  return [db](Trial& t, std::mt19937_64&) { t.voice.leakageDb = db; };
}
Impairment Qsb(double hz) {
  return [hz](Trial& t, std::mt19937_64&) { t.voice.fadingHz = hz; };
}
Impairment Spread(double hz) {
  return [hz](Trial& t, std::mt19937_64& r) {
    t.voice.spreadHz = hz;
    // The second path's delay is drawn anew for each slot, while the spread is fixed for the row.
    t.voice.echoMs = Uniform(r, 0.5, 2);
  };
}
Impairment Agc(double stepDb) {
  return [stepDb](Trial& t, std::mt19937_64&) { t.plan.agc = ReceiverAgc{.stepDb = stepDb}; };
}
Impairment Both(const Impairment& a, const Impairment& b) {
  // Keeps copies of both, so nested temporaries are fine. The second sees what the first has set,
  // which matters when one reads a field the other writes, such as leadInS or the pitch.
  return [a, b](Trial& t, std::mt19937_64& r) {
    a(t, r);
    b(t, r);
  };
}
// A carrier `offsetHz` from the pitch (either side), on over the whole audio or a span.
Impairment CarrierAway(double db, double fromHz, double toHz, double fromS = 0, double untilS = 1e12) {
  return [=](Trial& t, std::mt19937_64& r) {
    const double pitch = t.voice.pitchHz + Side(r) * Uniform(r, fromHz, toHz);
    // Appended, not assigned, so two of these can be joined with Both to give two carriers.
    t.plan.interferers.carriers.push_back({db, pitch, fromS, untilS});
  };
}
// A carrier 100 to 200 Hz away that starts (or stops) at the slot's edge.
Impairment SteppingCarrier(double db, bool starts) {
  return [=](Trial& t, std::mt19937_64& r) {
    const double pitch = t.voice.pitchHz + Side(r) * Uniform(r, 100, 200);
    // Carrier times count from the start of the audio, so the slot's edge lies at the lead-in. An
    // impairment that lengthens the lead-in has to run before this one.
    const double edgeS = t.leadInS;
    t.plan.interferers.carriers.push_back(starts ? Carrier{db, pitch, edgeS} : Carrier{db, pitch, 0, edgeS});
  };
}
Impairment KeyedAway(double db, double fromHz, double toHz) {
  return [=](Trial& t, std::mt19937_64& r) {
    // There is one keyed signal to a plan, unlike carriers: a second KeyedAway in Both would
    // replace the first.
    t.plan.interferers.keyedSnrDb = db;
    t.plan.interferers.keyedPitchHz = t.voice.pitchHz + Side(r) * Uniform(r, fromHz, toHz);
  };
}
Impairment RttyOnPitch(double db) {
  return [db](Trial& t, std::mt19937_64&) {
    t.plan.interferers.rttySnrDb = db;
    t.plan.interferers.rttyPitchHz = t.voice.pitchHz;  // its tones 85 Hz either side
  };
}
Impairment Speech(double fromDb, double toDb) {
  return [=](Trial& t, std::mt19937_64& r) { t.plan.interferers.speechSnrDb = Uniform(r, fromDb, toDb); };
}
Impairment Crashes(double perSecond) {
  return [perSecond](Trial& t, std::mt19937_64&) { t.plan.interferers.crashesPerSecond = perSecond; };
}
Impairment Drift(double hz) {
  // The tone drifts up or down with equal chance; MakeTrial moves the true pitch with it, and
  // RunTrial widens its tolerance by the same amount.
  return [hz](Trial& t, std::mt19937_64& r) { t.voice.driftHz = Side(r) * hz; };
}
// The beacons of the slots before and after on the air at `db`.
Impairment Neighbours(double db) {
  return [db](Trial& t, std::mt19937_64&) { t.neighboursDb = db; };
}
// The receiver's passband over the audio, around the beacon's pitch when
// narrow.
Impairment SsbPassband() {
  return [](Trial& t, std::mt19937_64&) { t.plan.passband = velmaris::test::Passband{300, 2700}; };
}
Impairment CwFilter(double widthHz) {
  return [widthHz](Trial& t, std::mt19937_64& r) {
    // The centre is at most a quarter of the width off the pitch, so the beacon stays at least
    // that far inside the edges. At 400 Hz wide, a pitch of 600 Hz with the centre at 700 Hz gives
    // a passband of 500 to 900 Hz.
    const double centre = t.voice.pitchHz + Uniform(r, -widthHz / 4, widthHz / 4);
    t.plan.passband = velmaris::test::Passband{centre - widthHz / 2, centre + widthHz / 2};
  };
}

// The clock off, and the detector told to search as for a clock being checked.
Impairment WideWindow() {
  return [](Trial& t, std::mt19937_64&) {
    t.leadInS = kFarLeadInS;
    t.wideWindow = true;
  };
}
Impairment ClockAhead(double seconds) {
  // Positive seconds make the beacon appear late in the slot, negative ones early.
  return Both(WideWindow(), [seconds](Trial& t, std::mt19937_64&) { t.plan.clockAheadS = seconds; });
}
// The clock off, the detector searching its default window.
Impairment ClockAheadBetween(double from, double to) {
  return [=](Trial& t, std::mt19937_64& r) {
    t.plan.clockAheadS = Side(r) * Uniform(r, from, to);
    // Gives the audio room for the shift, but leaves wideWindow false, so the detector has to cope
    // within its default window.
    t.leadInS = kFarLeadInS;
  };
}
// Another beacon's call sign (one of the other 17, or the one named) keyed
// in the slot at the beacon's timing, and the slot's own beacon absent.
Impairment OtherCall(double db, bool dashes, const std::string& call = {}) {
  return [=](Trial& t, std::mt19937_64& r) {
    std::string other = call;
    // An empty name draws at once, and a draw equal to the slot's own call is thrown away. A named
    // call that happens to be the slot's own is replaced as well, so whatever is heard on these
    // rows really is false.
    while (other.empty() || other == t.call) {
      other = velmaris::kNcdxfCallSigns[std::uniform_int_distribution<std::size_t>(0, 17)(r)];
    }
    // Needed because these rows have no snrDb, for which MakeTrial has marked the voice absent.
    t.voice.present = true;
    t.voice.snrDb = db;
    // Setting this also tells MakeTrial not to silence the voices.
    t.voice.callSign = other;
    t.voice.callOnly = !dashes;
  };
}
// Strong keyed CW 100 to 300 Hz away working the receiver's AGC.
Impairment AgcPumping(double cwDb) { return Both(Agc(2), KeyedAway(cwDb, 100, 300)); }

std::string ClockGroup() {
  // The clock rows run either way, so the heading says which window their figures belong to.
  if (!kHasCallWindow<velmaris::SlotAudio>) return "the clock off (the detector's default window: it takes no other)";
  // Two calls because Figure formats one number at a time; together they read "from -2.95 s to
  // +3.50 s".
  return Figure(kWideEarliestS, "the clock off (the call searched from %+.2f s") + Figure(kWideLatestS, " to %+.2f s)");
}

// The order here is the order printed. A heading belongs to the row that carries it and is shown
// once, so the first row of each block sets it.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  const Goals steady{.minHeardPct = 95, .steadyFigures = true};
  // Steady white noise.
  for (const double snr : {-24.0, -22.0, -20.0, -18.0, -15.0, -10.0, 0.0, 10.0, 20.0, 30.0}) {
    // From 0 dB up every slot must be heard, from -20 to -10 dB 95 %, and below that there is no
    // goal but the one the next line sets for -22 dB. The -24 dB row is only measured.
    Goals g = snr >= 0 ? Goals{.minHeardPct = 100, .steadyFigures = true} : snr >= -20 ? steady : Goals{};
    if (snr == -22) g.minHeardPct = 50;
    if (snr >= -20) g.maxDelayMedianMs = 3;
    rows.push_back({.name = Figure(snr, "%+3.0f dB steady"),
                    .snrDb = snr,
                    .goals = g,
                    .compareSnr = true,
                    .group = snr == -24 ? "steady white noise, both controllers" : ""});
  }
  // Held to the GPS controller alone, so that its misses cannot hide behind slots of the original
  // one.
  for (const double snr : {10.0, 20.0, 30.0}) {
    rows.push_back({.name = Figure(snr, "%+3.0f dB steady, GPS only"),
                    .snrDb = snr,
                    .goals = {.minHeardPct = 100},
                    .controllers = Controllers::kGps,
                    .compareSnr = true});
  }
  // Strong beacons, not textbook.
  for (const double snr : {10.0, 20.0, 30.0}) {
    // At -20 dB of leakage the row is measured without a goal; from -25 dB down it must reach 95
    // %.
    for (const double leak : {-20.0, -25.0, -30.0, -35.0}) {
      rows.push_back({.name = Figure(snr, "%+3.0f dB") + Figure(leak, ", leakage %.0f dB"),
                      .snrDb = snr,
                      .impair = Leakage(leak),
                      .goals = {.minHeardPct = leak <= -25 ? std::optional(95.0) : std::nullopt},
                      .group = snr == 10 && leak == -20 ? "key-up leakage" : ""});
    }
  }
  for (const double hz : {0.05, 0.2, 1.0, 2.0}) {
    for (const double snr : {-15.0, 0.0, 20.0}) {
      rows.push_back({.name = Figure(snr, "%+3.0f dB") + Figure(hz, ", QSB %.2f Hz"),
                      .snrDb = snr,
                      .impair = Qsb(hz),
                      .goals = {.minHeardPct = 95},
                      .group = hz == 0.05 && snr == -15 ? "Rayleigh fading (QSB)" : ""});
    }
  }
  // Pitch may be off by 10 Hz plus half the spread here: 15, 22.5 and 35 Hz for the three values.
  for (const double hz : {10.0, 25.0, 50.0}) {
    for (const double snr : {-15.0, -10.0, 10.0, 20.0}) {
      rows.push_back({.name = Figure(snr, "%+3.0f dB") + Figure(hz, ", two paths spread %.0f Hz"),
                      .snrDb = snr,
                      .impair = Spread(hz),
                      .goals = {.minHeardPct = 95},
                      .group = hz == 10 && snr == -15 ? "two paths, Doppler spread (0.5-2 ms apart)" : ""});
    }
  }
  rows.push_back({.name = "+20 dB, echo 100-140 ms later at -10 dB",
                  .snrDb = 20.0,
                  .impair =
                      [](Trial& t, std::mt19937_64& r) {
                        // An echo this late is about two elements of 54 ms behind, so it falls
                        // into later gaps and elements instead of blurring the edges of its own.
                        t.voice.echoMs = Uniform(r, 100, 140);
                        t.voice.echoDb = -10;
                      },
                  .goals = {.minHeardPct = 95}});
  for (const double step : {1.3, 2.0, 3.0}) {
    for (const double snr : {0.0, 10.0, 20.0, 30.0}) {
      rows.push_back({.name = Figure(snr, "%+3.0f dB") + Figure(step, ", AGC: 10 dB to %.1f"),
                      .snrDb = snr,
                      .impair = Agc(step),
                      .goals = {.minHeardPct = 95},
                      .group = step == 1.3 && snr == 0 ? "receiver AGC (fast attack, 150-ms release)" : ""});
    }
  }
  rows.push_back({.name = "+20 dB, leakage -30, QSB 0.5 Hz, AGC 2 dB",
                  .snrDb = 20.0,
                  .impair = Both(Both(Leakage(-30), Qsb(0.5)), Agc(2)),
                  .goals = {.minHeardPct = 95}});
  // No goal is set, so this row and those like it below only report.
  rows.push_back({.name = "  0 dB, AGC pumped by +30 dB CW 100-300 Hz", .snrDb = 0.0, .impair = AgcPumping(30)});

  // Other impairments of the beacon.
  rows.push_back(
      {.name = "-10 dB, drift 20 Hz a slot", .snrDb = -10.0, .impair = Drift(20), .group = "other impairments"});
  rows.push_back({.name = "+10 dB, drift 20 Hz a slot", .snrDb = 10.0, .impair = Drift(20)});
  rows.push_back({.name = "-10 dB, crashes 1/s", .snrDb = -10.0, .impair = Crashes(1)});
  rows.push_back({.name = "-10 dB, crashes 5/s", .snrDb = -10.0, .impair = Crashes(5)});
  rows.push_back({.name = "-10 dB, speech 0-10 dB", .snrDb = -10.0, .impair = Speech(0, 10)});
  rows.push_back({.name = "-10 dB, the beacons before and after +30 dB", .snrDb = -10.0, .impair = Neighbours(30)});
  rows.push_back({.name = "-15 dB, an SSB passband 300-2700 Hz",
                  .snrDb = -15.0,
                  .impair = SsbPassband(),
                  .goals = {.minHeardPct = 95},
                  .compareSnr = true});
  rows.push_back(
      {.name = "-20 dB, an SSB passband 300-2700 Hz", .snrDb = -20.0, .impair = SsbPassband(), .compareSnr = true});
  rows.push_back({.name = "-15 dB, a CW filter 400 Hz wide", .snrDb = -15.0, .impair = CwFilter(400)});
  rows.push_back({.name = "+20 dB, a CW filter 400 Hz wide", .snrDb = 20.0, .impair = CwFilter(400)});
  // The clip level is absolute: 0.03 is 1.5 times the noise only while the generator's noise RMS
  // is 0.02.
  rows.push_back({.name = "-10 dB, clipped at 1.5 x the noise RMS",
                  .snrDb = -10.0,
                  .impair = [](Trial& t, std::mt19937_64&) { t.plan.interferers.clipLevel = 0.03; }});

  // Interference beside a beacon.
  const Goals carrierGoals{.minHeardPct = 90, .maxSnrErrorDb = 2};
  // The nearest carriers start at 10 Hz off, the pitch tolerance, so a detector that takes the
  // carrier for the beacon is counted as wrong and not as heard.
  for (const auto& [from, to] : {std::pair{10.0, 12.0}, std::pair{18.0, 22.0}, std::pair{28.0, 32.0}}) {
    rows.push_back({.name = "  0 dB, carrier +20 dB " + Figure(from, "%.0f") + Figure(to, "-%.0f Hz away"),
                    .snrDb = 0.0,
                    .impair = CarrierAway(20, from, to),
                    .goals = carrierGoals,
                    .compareSnr = true,
                    .group = from == 10 ? "interference beside the beacon" : ""});
  }
  rows.push_back({.name = "  0 dB, carrier +20 dB 470 Hz away",
                  .snrDb = 0.0,
                  .impair = CarrierAway(20, 470, 470),
                  .goals = carrierGoals,
                  .compareSnr = true});
  rows.push_back({.name = "  0 dB, carrier +30 dB 470 Hz away",
                  .snrDb = 0.0,
                  .impair = CarrierAway(30, 470, 470),
                  .goals = carrierGoals,
                  .compareSnr = true});
  rows.push_back({.name = "  0 dB, carrier   0 dB 30 Hz away",
                  .snrDb = 0.0,
                  .impair = CarrierAway(0, 30, 30),
                  .goals = carrierGoals,
                  .compareSnr = true});
  // The span ends at kLeadInS, the slot's edge, so the carrier sounds only in audio that precedes
  // the slot.
  rows.push_back({.name = "-10 dB, carrier +3 dB 11 Hz away, lead-in only",
                  .snrDb = -10.0,
                  .impair = CarrierAway(3, 11, 11, 0, kLeadInS)});
  rows.push_back({.name = "  0 dB, carrier +10 dB starting at the slot's edge",
                  .snrDb = 0.0,
                  .impair = SteppingCarrier(10, true),
                  .compareSnr = true});
  rows.push_back({.name = "  0 dB, carrier +10 dB stopping at the slot's edge",
                  .snrDb = 0.0,
                  .impair = SteppingCarrier(10, false),
                  .compareSnr = true});
  rows.push_back({.name = "-10 dB, carrier +10 dB starting at the slot's edge",
                  .snrDb = -10.0,
                  .impair = SteppingCarrier(10, true)});
  rows.push_back({.name = "-10 dB, carrier +10 dB stopping at the slot's edge",
                  .snrDb = -10.0,
                  .impair = SteppingCarrier(10, false)});
  rows.push_back(
      {.name = "-10 dB, carrier +10 dB 100-200 Hz away", .snrDb = -10.0, .impair = CarrierAway(10, 100, 200)});
  rows.push_back({.name = "+10 dB, keyed CW   0 dB 40-60 Hz away", .snrDb = 10.0, .impair = KeyedAway(0, 40, 60)});
  rows.push_back({.name = "+10 dB, keyed CW +10 dB 40-60 Hz away", .snrDb = 10.0, .impair = KeyedAway(10, 40, 60)});
  rows.push_back({.name = "-10 dB, keyed CW   0 dB 100-200 Hz away", .snrDb = -10.0, .impair = KeyedAway(0, 100, 200)});
  rows.push_back({.name = "+10 dB, RTTY   0 dB, tones 85 Hz either side", .snrDb = 10.0, .impair = RttyOnPitch(0)});
  rows.push_back({.name = "+10 dB, RTTY +10 dB, tones 85 Hz either side", .snrDb = 10.0, .impair = RttyOnPitch(10)});

  // No beacon: whatever is heard is false.
  const Goals none{.maxFalsePct = 0.5};
  // The rarer the event, the more slots it takes: by default this row has 2000, of which 0.5 %
  // allows 10 false. The rows below, at twice SLOTS, have 400 and allow 2.
  rows.push_back({.name = "noise alone", .goals = none, .slotsFactor = 10, .group = "no beacon in the slot"});
  rows.push_back({.name = "speech 0-5 dB", .impair = Speech(0, 5), .goals = none, .slotsFactor = 2});
  rows.push_back({.name = "speech 5-10 dB", .impair = Speech(5, 10), .goals = none, .slotsFactor = 2});
  rows.push_back({.name = "static crashes 1/s", .impair = Crashes(1), .goals = none, .slotsFactor = 2});
  rows.push_back({.name = "static crashes 5/s", .impair = Crashes(5), .goals = none, .slotsFactor = 2});
  rows.push_back({.name = "RTTY 0 dB", .impair = RttyOnPitch(0), .goals = none, .slotsFactor = 2});
  rows.push_back({.name = "RTTY +15 dB", .impair = RttyOnPitch(15), .goals = none, .slotsFactor = 2});
  // The distance is from the pitch drawn for the trial, though no beacon sounds there; it serves
  // only to spread the signal over the usual range of pitches.
  rows.push_back({.name = "keyed CW 0 dB", .impair = KeyedAway(0, 0, 50), .goals = none, .slotsFactor = 2});
  rows.push_back({.name = "keyed CW +15 dB", .impair = KeyedAway(15, 0, 50), .goals = none, .slotsFactor = 2});
  rows.push_back({.name = "a carrier +10 dB", .impair = CarrierAway(10, 0, 50), .goals = none, .slotsFactor = 2});
  // The first carrier sits on the drawn pitch itself and the second 10 to 30 Hz from it, which
  // sets their distance from each other.
  rows.push_back({.name = "two carriers +20 dB, 10-30 Hz apart",
                  .impair = Both(CarrierAway(20, 0, 0), CarrierAway(20, 10, 30)),
                  .goals = none,
                  .slotsFactor = 2});
  rows.push_back({.name = "a carrier +10 dB starting at the slot's edge",
                  .impair = SteppingCarrier(10, true),
                  .goals = none,
                  .slotsFactor = 2});
  rows.push_back({.name = "a carrier +10 dB stopping at the slot's edge",
                  .impair = SteppingCarrier(10, false),
                  .goals = none,
                  .slotsFactor = 2});
  rows.push_back(
      {.name = "the beacons before and after +30 dB", .impair = Neighbours(30), .goals = none, .slotsFactor = 2});
  // With the clock ahead, the slot before reaches half a second further into this one, so more of
  // its strong beacon is in the audio searched.
  rows.push_back({.name = "the beacons before and after +30 dB, clock +0.5 s",
                  .impair = Both(Neighbours(30), [](Trial& t, std::mt19937_64&) { t.plan.clockAheadS = 0.5; }),
                  .goals = none,
                  .slotsFactor = 2});
  rows.push_back(
      {.name = "noise through a CW filter 400 Hz wide", .impair = CwFilter(400), .goals = none, .slotsFactor = 2});
  rows.push_back({.name = "AGC alone (2 dB)", .impair = Agc(2), .goals = none, .slotsFactor = 2});
  rows.push_back({.name = "AGC pumped by +30 dB CW", .impair = AgcPumping(30), .goals = none, .slotsFactor = 2});
  rows.push_back(
      {.name = "another call +10 dB, with dashes", .impair = OtherCall(10, true), .goals = none, .slotsFactor = 2});
  rows.push_back(
      {.name = "another call +10 dB, the call alone", .impair = OtherCall(10, false), .goals = none, .slotsFactor = 2});
  rows.push_back(
      {.name = "another call   0 dB, with dashes", .impair = OtherCall(0, true), .goals = none, .slotsFactor = 2});
  rows.push_back(
      {.name = "another call +20 dB, with dashes", .impair = OtherCall(20, true), .goals = none, .slotsFactor = 2});
  // Two fixed calls in place of a random one, each with its dashes and without.
  for (const char* call : {"JA2IGY", "VK6RBP"}) {
    rows.push_back({.name = std::string(call) + "'s call +10 dB, with dashes",
                    .impair = OtherCall(10, true, call),
                    .goals = none,
                    .slotsFactor = 2});
    rows.push_back({.name = std::string(call) + "'s call +10 dB, alone",
                    .impair = OtherCall(10, false, call),
                    .goals = none,
                    .slotsFactor = 2});
  }

  // The clock off: the beacon earlier or later than the slot's edge says.
  for (const double ahead : {-2.5, -1.5, -1.0, -0.45, -0.3, 0.3, 0.44, 1.0, 1.1, 1.5, 2.5}) {
    // With delays of -7 to 210 ms, the extremes of 2.5 s put the call between about -2.51 and
    // +2.71 s, inside the wide window of -2.95 to +3.50 s.
    rows.push_back({.name = "+10 dB, clock " + Figure(ahead, "%+.2f s"),
                    .snrDb = 10.0,
                    .impair = ClockAhead(ahead),
                    .slotsFactor = 0.5,
                    .group = ahead == -2.5 ? ClockGroup() : ""});
  }
  // A wider search has more chances to find something in noise, hence more slots: 800 by default,
  // of which 4 may be false.
  rows.push_back({.name = "noise alone, the wide window", .impair = WideWindow(), .goals = none, .slotsFactor = 4});
  rows.push_back({.name = "another call +10 dB, the wide window",
                  .impair = Both(WideWindow(), OtherCall(10, true)),
                  .goals = none,
                  .slotsFactor = 2});

  // Other sample rates.
  for (const int rate : {11025, 22050, 44100, 48000}) {
    for (const double snr : {-15.0, 20.0}) {
      // The goals match those of the 8-kHz rows at the same SNR, so a fault in resampling or in
      // scaling with the rate shows up as a miss.
      rows.push_back({.name = Figure(snr, "%+3.0f dB steady at ") + std::to_string(rate) + " Hz",
                      .snrDb = snr,
                      .goals = {.minHeardPct = snr >= 0 ? 100 : 95, .maxDelayMedianMs = 3, .steadyFigures = true},
                      .slotsFactor = rate > 22050 ? 0.5 : 1,
                      .rateHz = rate,
                      .compareSnr = true,
                      .group = rate == 11025 && snr == -15 ? "sample rates" : ""});
    }
  }
  rows.push_back({.name = "+20 dB at 22050 Hz, leakage -30 dB, AGC 2 dB",
                  .snrDb = 20.0,
                  .impair = Both(Leakage(-30), Agc(2)),
                  .goals = {.minHeardPct = 95},
                  .slotsFactor = 0.5,
                  .rateHz = 22050});
  rows.push_back({.name = "  0 dB at 48000 Hz, carrier +20 dB 470 Hz away",
                  .snrDb = 0.0,
                  .impair = CarrierAway(20, 470, 470),
                  .goals = {.minHeardPct = 90, .maxSnrErrorDb = 2},
                  .slotsFactor = 0.5,
                  .rateHz = 48000,
                  .compareSnr = true});
  // At the default 200 slots, 0.5 % allows one false slot; a second is a miss.
  rows.push_back({.name = "speech 0-10 dB alone at 48000 Hz",
                  .impair = Speech(0, 10),
                  .goals = {.maxFalsePct = 0.5},
                  .slotsFactor = 1,
                  .rateHz = 48000});
  rows.push_back({.name = "static crashes 1/s alone at 44100 Hz",
                  .impair = Crashes(1),
                  .goals = {.maxFalsePct = 0.5},
                  .slotsFactor = 1,
                  .rateHz = 44100});
  // The offset stops just short of the default window's edge: 0.44 s early with the least delay,
  // -7 ms, puts the call at -0.447 s, against the limit of -0.45 s.
  rows.push_back({.name = "+20 dB at 22050 Hz, clock 0.30-0.44 s off",
                  .snrDb = 20.0,
                  .impair = ClockAheadBetween(0.3, 0.44),
                  .goals = {.minHeardPct = 95},
                  .slotsFactor = 0.5,
                  .rateHz = 22050});
  return rows;
}

// Prints the row, then a line for each goal missed, and returns how many were missed for main to
// add up.
int PrintRow(const Row& row, const std::vector<Outcome>& outcomes) {
  int heard = 0, wrong = 0, originals = 0, gpsSlots = 0, originalHeard = 0, gpsHeard = 0;
  double dashes = 0;
  std::vector<double> delayErrors, pitchErrors, snrErrors, firstSnrErrors;
  for (const Outcome& o : outcomes) {
    (o.gps ? gpsSlots : originals) += 1;
    // Counted before the test for heard, since a wrong slot is not heard and would be skipped by
    // it.
    wrong += o.wrong ? 1 : 0;
    if (!o.heard) continue;
    ++heard;
    (o.gps ? gpsHeard : originalHeard) += 1;
    dashes += o.dashes;
    delayErrors.push_back(o.delayError);
    pitchErrors.push_back(o.pitchError);
    if (!row.compareSnr) continue;
    for (const double e : o.snrErrors) snrErrors.push_back(e);
    // Only the first error of a slot goes into the |snr| column, taken without its sign; the bias
    // pools the signed errors of all dashes compared, so there errors either way cancel.
    if (!o.snrErrors.empty()) firstSnrErrors.push_back(std::abs(o.snrErrors.front()));
  }
  const int slots = static_cast<int>(outcomes.size());
  // Stays NAN when no dash was compared, which prints as "-" and skips the bias goal below.
  double bias = NAN;
  if (!snrErrors.empty()) {
    bias = 0;
    for (const double e : snrErrors) bias += e;
    bias /= static_cast<double>(snrErrors.size());
  }
  const double heardPct = Percent(heard, slots), falsePct = Percent(wrong, slots);
  char counts[32];
  (void)std::snprintf(counts, sizeof counts, "%d/%d", row.snrDb ? heard : wrong, slots);
  // On a row with no beacon the false slots take the place of the heard ones in the first two
  // columns, and the controller and wrong columns show "-". The widths must match those of the
  // header line in main.
  std::printf("  %-50s %10s %6s %6s %6s %6s %5s %6s %6s %8s %8s\n", row.name.c_str(), counts,
              Figure(row.snrDb ? heardPct : falsePct, "%.1f").c_str(),
              Figure(row.snrDb ? Percent(originalHeard, originals) : NAN, "%.0f").c_str(),
              Figure(row.snrDb ? Percent(gpsHeard, gpsSlots) : NAN, "%.0f").c_str(),
              Figure(row.snrDb ? falsePct : NAN, "%.1f").c_str(), Figure(heard ? dashes / heard : NAN, "%.2f").c_str(),
              Figure(bias, "%+.2f").c_str(), Figure(Median(firstSnrErrors), "%.2f").c_str(),
              Figure(Median(delayErrors), "%.1f").c_str(), Figure(Percentile(pitchErrors, 0.95), "%.2f").c_str());

  int missed = 0;
  // Collects misses instead of stopping at the first, so a row can report several.
  auto hold = [&](bool ok, const std::string& what) {
    if (ok) return;
    std::printf("    MISSED: %s\n", what.c_str());
    ++missed;
  };
  const Goals& g = row.goals;
  if (g.minHeardPct) hold(heardPct >= *g.minHeardPct, Figure(*g.minHeardPct, "heard in at least %.0f %% of slots"));
  if (g.maxFalsePct) hold(falsePct <= *g.maxFalsePct, Figure(*g.maxFalsePct, "false in at most %.1f %% of slots"));
  // With nothing heard the median is NAN and the comparison would fail, adding a second miss to
  // what the heard goal already reports.
  if (heard && g.maxDelayMedianMs) {
    hold(Median(delayErrors) <= *g.maxDelayMedianMs,
         Figure(*g.maxDelayMedianMs, "delay's median error at most %.0f ms"));
  }
  if (heard && g.maxSnrErrorDb && !firstSnrErrors.empty()) {
    hold(Median(firstSnrErrors) <= *g.maxSnrErrorDb, Figure(*g.maxSnrErrorDb, "the 100-W dash's SNR within %.0f dB"));
  }
  if (heard && g.steadyFigures) {
    hold(Percentile(pitchErrors, 0.95) <= 2, "pitch within 2 Hz");
    // The bias is known only on rows with compareSnr, so this part of the steady goals is passed
    // over elsewhere.
    if (!std::isnan(bias)) hold(std::abs(bias) <= 1, "dash SNR within 1 dB on average");
  }
  return missed;
}

// The detector's CPU time a slot at a rate, one core, on -10 dB slots.
double MillisecondsASlot(int rateHz, int count) {
  // No controller is named, so the slots alternate between both, as in the table.
  const Row row{.name = "speed", .snrDb = -10.0, .rateHz = rateHz};
  double seconds = 0;
  for (int i = 0; i < count; ++i) {
    const Trial t = MakeTrial(row, i, 99);
    const std::vector<float> audio = velmaris::test::GenerateBeaconAudio(t.plan);
    // Started after the audio has been generated, so only the detector is timed. std::clock counts
    // the CPU time of the whole process, so no other thread may be working meanwhile; RunRow has
    // joined its own by then.
    const std::clock_t before = std::clock();
    (void)Hear(t, audio);
    seconds += static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
  }
  return 1000 * seconds / count;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number reads as 0 and becomes 1 slot, as does a negative count.
  const auto slots = static_cast<int>(argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 200L);
  // Kept from 1 to 64. The count affects only the time a run takes, not the table's figures.
  const auto threads =
      static_cast<int>(argc > 2 ? std::clamp(std::strtol(argv[2], nullptr, 10), 1L, 64L) : kDefaultThreads);
  std::printf("slot detector on generated audio (8 kHz unless named): SNR of the 100-W dash, noise in 2500 Hz;\n");
  std::printf("both controllers as measured (GPS: first dash 0.409 s after the call), alternating; elements\n");
  std::printf("51-56 ms, dashes every 1.162-1.166 s (original) or 1.320-1.322 s (GPS), pitch 400-1000 Hz,\n");
  std::printf("delay 137-204 ms (GPS) or -7..210 ms (original), receiver filter 300-2400 Hz; %d slots a row\n", slots);
  std::printf("unless the count says otherwise.\n");
  std::printf("heard: the beacon at its pitch (within 10 Hz) and delay (within 30 ms); orig, gps: heard per\n");
  std::printf("controller; wrong: heard at other values; on rows with no beacon the count and %% are the false\n");
  std::printf("slots; dashes: heard, when heard; snr bias: of each dash heard of -20 dB or more, |snr|: the\n");
  std::printf("100-W dash's median error (on rows whose SNR is steady); delay: median error, ms; pitch: the 95th\n");
  std::printf("percentile of its error, Hz (a drifting or spread tone: within 10 Hz of its band).\n");
  std::printf("\n  %-50s %10s %6s %6s %6s %6s %5s %6s %6s %8s %8s\n", "row", "heard", "%", "orig", "gps", "wrong",
              "dash", "snr", "|snr|", "delay", "pitch");
  int missed = 0;
  for (const Row& row : Rows()) {
    if (!row.group.empty()) std::printf("\n  %s\n", row.group.c_str());
    // Half of 1 slot rounds up to 1, and half of 3 to 2; the lower bound guarantees every row at
    // least one trial.
    const int count = std::max(1, static_cast<int>(std::lround(slots * row.slotsFactor)));
    missed += PrintRow(row, RunRow(row, count, threads));
    (void)std::fflush(stdout);
  }

  // Speed: the detector's work a slot at each rate, one core.
  std::printf("\n  speed, one core, the detector alone:\n");
  for (const int rate : {8000, 11025, 22050, 44100, 48000}) {
    // Fewer slots at the higher rates keep the run short; the result is an average per slot, so
    // the rates still compare.
    const int count = rate == 8000 ? 360 : rate <= 22050 ? 120 : 60;
    const double ms = MillisecondsASlot(rate, count);
    // An hour holds 360 slots of 10 s. At 5 ms a slot that is 1.8 s for an hour, or 10000 / 5 =
    // 2000 times real time.
    std::printf("  %5d Hz: %6.2f ms CPU a slot, %6.2f s for an hour of audio (%.0f times real time)\n", rate, ms,
                ms * 360 / 1000, 10000 / ms);
    // Only the 8-kHz rate has a speed goal. It is missed from about 5.56 ms a slot up, and depends
    // on the machine, unlike the table's figures.
    if (rate == 8000 && ms * 360 / 1000 >= 2) {
      std::printf("    MISSED: an hour of 8-kHz audio in under 2 s\n");
      ++missed;
    }
  }
  std::printf("\n  %s\n", missed ? "some figures MISSED (see above)" : "every figure held");
  // The exit status is 0 even with figures missed, so a script has to look for "MISSED" in the
  // output.
  return 0;
}
