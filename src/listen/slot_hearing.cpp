#include "listen/slot_hearing.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/ncdxf_beacons.hpp"
#include "listen/beacon_keying.hpp"
#include "listen/dash_measure.hpp"
#include "listen/decimator.hpp"
#include "listen/pattern_search.hpp"
#include "listen/tone_spectrum.hpp"

namespace velmaris {

namespace {

constexpr double kLowestPitchHz = 250;
constexpr double kHighestPitchHz = 1350;
constexpr std::size_t kCandidates = 6;      // pitches tried, where the spectrum stands highest
constexpr double kCandidateSpacingHz = 15;  // a keyed tone spreads over its sidebands: closer peaks are one
constexpr double kLeadLookS = 0.4;          // key-up looked at before the earliest call sign
constexpr double kQuietSearchStepHz = 10;

// What it takes to count a beacon as heard, in natural log-likelihood
// ratios: the whole pattern against one steady level, and the call sign
// and the first dash each against the key-up. Noise alone, searched over
// every pitch, start and element length, reaches kHeardLlr (with both
// parts) in about three slots of a thousand.
constexpr double kHeardLlr = 20;
constexpr double kCallLeastLlr = 1.0;
constexpr double kDashLeastLlr = 4.0;
// The timetable's beacon is far likelier in its slot than another's
// call sign: another call must explain the tone better by more than
// this, and its own call sign must stand clear of what the search finds
// in noise (the dashes are the same for all, and a weak beacon's call
// sign is easily outdone by chance).
constexpr double kOwnCallPrior = 3.0;
// A first dash this much weaker than what a nearby pitch holds over the
// same second is that pitch's sidelobe (10 dB: a beacon beside stronger
// keyed CW keeps its own).
constexpr double kSidelobeContrast = 10;
// The pattern must explain its pieces better than random keying would.
constexpr double kOverRandomKeyingLeast = 0;
// and its first dash must hold: broken at the key-up's level it is text.
constexpr double kDashBrokenMost = 15;
constexpr double kOtherCallLeastLlr = 25;
// A strong beacon's evidence runs to many thousands, and how much of it a
// call sign gathers depends on how much of the slot it keys (a long call
// sign over a strong key-up gathers more): another call must win by this
// share of the evidence too.
constexpr double kModelMismatch = 0.1;

struct Heard {
  ToneEnvelope envelope;
  PatternFit fit;
};

// Strong enough, in both its parts.
bool StandsOut(const PatternFit& fit) {
  const Evidence& e = fit.strongest;
  return e.valid && fit.score >= kHeardLlr && e.callLlr >= kCallLeastLlr && e.dashLlr >= kDashLeastLlr;
}

// Better than random keying, and its first dash whole.
bool IsNoOtherKeying(const Evidence& e) {
  return e.valid && e.overRandomKeying >= kOverRandomKeyingLeast && e.dashBroken <= kDashBrokenMost;
}

// No other beacon's call sign fits the tone better.
bool OwnCallFitsBest(const EnvelopeSums& sums, const PatternFit& own, std::string_view callSign,
                     const CallWindow& window) {
  for (const std::string_view other : kNcdxfCallSigns) {
    if (other == callSign) continue;
    const PatternFit fit = FitPattern(sums, other, window.earliestS, window.latestS, SearchDepth::kRough);
    if (fit.strongest.valid && fit.score > own.score * (1 + kModelMismatch) + kOwnCallPrior &&
        fit.strongest.callLlr >= kOtherCallLeastLlr) {
      return false;
    }
  }
  return true;
}

// A keyed tone leaks into the envelopes of pitches near it, keying and
// all: a candidate whose first dash holds far less than a nearby
// candidate's pitch holds over the same second is that tone's sidelobe.
bool IsSidelobe(const Heard& h, const std::vector<Heard>& candidates, std::string_view callSign, double usableFrom,
                double usableTo) {
  const KeyingPattern p = MakeKeyingPattern(callSign, h.fit.controller, h.fit.elementMs, h.envelope.rateHz);
  const long from = h.fit.start + p.dashes[0].from, to = h.fit.start + p.dashes[0].to;
  const double own =
      EnvelopeSums(h.envelope, usableFrom, usableTo).CoherentShifted(from, to, h.fit.evidence.dashShiftHz);
  for (const Heard& other : candidates) {
    if (&other == &h || std::abs(other.envelope.pitchHz - h.envelope.pitchHz) >= kEnvelopeStopHz) continue;
    const double there = EnvelopeSums(other.envelope, usableFrom, usableTo).Coherent(from, to);
    if (there > kSidelobeContrast * own) return true;
  }
  return false;
}

// The pitch in the search's range farthest from every candidate: its
// envelope holds no tone, only noise and what is broadband (crashes).
double QuietestPitch(const std::vector<double>& candidates) {
  double best = kLowestPitchHz, bestDistance = -1;
  const auto steps = std::lround((kHighestPitchHz - kLowestPitchHz) / kQuietSearchStepHz);
  for (long step = 0; step <= steps; ++step) {
    const double hz = kLowestPitchHz + static_cast<double>(step) * kQuietSearchStepHz;
    double distance = 1e9;
    for (const double c : candidates) distance = std::min(distance, std::abs(c - hz));
    if (distance > bestDistance) {
      bestDistance = distance;
      best = hz;
    }
  }
  return best;
}

}  // namespace

SlotHearing HearSlot(const SlotAudio& audio, std::string_view callSign) {
  if (audio.rateHz <= 0 || audio.slotStart >= audio.samples.size() || CallSignElements(callSign) == 0) return {};
  const double rate = audio.rateHz;
  const CallWindow window = audio.window;
  const auto wantedLead =
      static_cast<std::size_t>(std::max(0.0, -window.earliestS + kLeadLookS + kSpectrumTaperS) * rate);
  const std::size_t lead = std::min(audio.slotStart, wantedLead);
  const std::size_t end = audio.slotStart + static_cast<std::size_t>(kSlotSeconds * rate);
  if (audio.samples.size() < audio.slotStart + static_cast<std::size_t>((kSlotSeconds - 1) * rate)) return {};
  const DecimatedAudio decimated = Decimate(audio.samples, rate, audio.slotStart - lead, end, audio.slotStart);
  // The fade at the start eats into the lead-in only as far as it can spare.
  const double leadS = static_cast<double>(lead) / rate;
  const double startTaperS = std::clamp(leadS - (-window.earliestS + kLeadLookS), 0.0, kSpectrumTaperS);
  SlotSpectrum spectrum(decimated, startTaperS);
  spectrum.RemoveCarriers(kLowestPitchHz - kEnvelopeStopHz, kHighestPitchHz + kEnvelopeStopHz);
  const double usableFrom = decimated.firstS + startTaperS;
  const double usableTo =
      decimated.firstS + static_cast<double>(decimated.samples.size()) / decimated.rateHz - kSpectrumTaperS;

  std::vector<Heard> candidates;
  const std::vector<double> pitches =
      spectrum.CandidatePitches(kLowestPitchHz, kHighestPitchHz, kCandidates, kCandidateSpacingHz);
  const ToneEnvelope reference = spectrum.EnvelopeAt(QuietestPitch(pitches));
  const std::vector<int> crashes = CrashCounts(reference, usableFrom, usableTo);
  for (const double pitch : pitches) {
    Heard h{spectrum.EnvelopeAt(pitch), {}};
    const EnvelopeSums sums(h.envelope, usableFrom, usableTo, &crashes);
    h.fit = FitPattern(sums, callSign, window.earliestS, window.latestS);
    candidates.push_back(std::move(h));
  }
  std::vector<const Heard*> passing;
  for (const Heard& h : candidates) {
    if (!StandsOut(h.fit) || IsSidelobe(h, candidates, callSign, usableFrom, usableTo)) continue;
    if (IsNoOtherKeying(WithAlternatives(EnvelopeSums(h.envelope, usableFrom, usableTo, &crashes), callSign, h.fit)))
      passing.push_back(&h);
  }
  std::sort(passing.begin(), passing.end(),
            [](const Heard* a, const Heard* b) { return a->fit.strongest.dashLlr > b->fit.strongest.dashLlr; });
  for (const Heard* h : passing) {
    const EnvelopeSums sums(h->envelope, usableFrom, usableTo, &crashes);
    if (!OwnCallFitsBest(sums, h->fit, callSign, window)) continue;
    return MeasureDashes(sums, h->fit, callSign);
  }
  return {};
}

}  // namespace velmaris
