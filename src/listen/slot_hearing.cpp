#include "listen/slot_hearing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <vector>

#include "data/ncdxf_beacons.hpp"
#include "listen/beacon_keying.hpp"
#include "listen/coherent_placement.hpp"
#include "listen/dash_measure.hpp"
#include "listen/decimator.hpp"
#include "listen/order_statistics.hpp"
#include "listen/pattern_search.hpp"
#include "listen/tone_drift.hpp"
#include "listen/tone_finder.hpp"

namespace velmaris {

namespace {

constexpr double kLowestPitchHz = 250;
constexpr double kHighestPitchHz = 1350;
constexpr std::size_t kCandidates = 6;      // pitches tried, where the spectrum stands highest
constexpr double kCandidateSpacingHz = 15;  // a keyed tone spreads over its sidebands: closer peaks are one
constexpr double kLeadLookS = 0.4;          // key-up looked at before the earliest call sign
constexpr double kQuietSearchStepHz = 10;
constexpr double kTypicalCallStartS = 0.15;  // either controller's, with a path's delay
// Crash marks on this share of the slot (noise alone marks some tenths of
// a per cent) make a storm, whose bursts would choose the pitches tried.
constexpr double kCrashStormShare = 0.03;
// and the loudest tenth of their marked samples stands this far over the
// noise (+18 dB; a mark is set from 8 times the noise, and a fast AGC's
// clicks on a strong tone's edges reach some 20 times).
constexpr double kCrashStormQuantile = 0.9;
constexpr double kCrashStormOverNoise = 60;
// and within 10 dB of the strongest tone's loudest tenth, or over it.
constexpr double kCrashStormShareOfTone = 0.1;

// What it takes to count a beacon as heard, in natural log-likelihood
// ratios: the whole pattern against one steady level, and the call sign
// and the first dash each against the key-up. Noise alone, searched over
// every pitch, start and element length, reaches kHeardLlr (with both
// parts) in about three slots of a thousand.
constexpr double kHeardLlr = 20;
// Near that floor, noise and other signals' chance fits stand as high as
// a weak beacon's; a weak beacon that keeps its phase from its call sign's
// first element to the first dash's end sums to far more coherently,
// which chance fits do not (noise gives about 1 a pitch tried). A fit
// that does not is heard only from this ratio up (a beacon faded or
// spread over several hertz loses its phase, not its pattern).
constexpr double kHeardIncoherentLlr = 27;
constexpr double kCoherentHeardLlr = 22;
// A tone that runs on through the call sign's gaps, steady in phase (a
// carrier switched on, RTTY's mark) is no beacon's, unless the key-down
// stands far over it, as over a transmitter's leakage: where the gaps
// sum coherently to this ratio (noise: once in 20,000), the key-down must
// sum to this many times as much.
constexpr double kToneInGapsLlr = 10;
constexpr double kToneInGapsContrast = 4;
constexpr double kCallLeastLlr = 1.0;
constexpr double kDashLeastLlr = 4.0;
// The call sign and the first dash are keyed at one power, and the call
// sign keys longer: a first dash with hardly a call sign before it is some
// tone that held for a second (a vowel, a carrier switched on). A fade
// between the two may take a tenth of the call sign's evidence.
constexpr double kCallShareOfDashLeast = 0.1;
// Nor may the later dashes make most of the evidence: they are the weaker,
// and a beacon is known by its call sign and its 100-W dash.
constexpr double kCallAndDashLeastLlr = 12;
// The timetable's beacon is far likelier in its slot than another's
// call sign: another call must explain the tone better by more than
// this, and its own call sign must stand clear of what the search finds
// in noise (the dashes are the same for all, and a weak beacon's call
// sign is easily outdone by chance).
constexpr double kOwnCallPrior = 3.0;
// Where the two patterns disagree, the slot's own call must hold the tone
// by this much more than the other's does to keep it (noise alone gives
// this much in about one case in seventy): a beacon that fades or comes
// spread loses evidence here and there, and another call sign searched
// over its starts then often gathers more of what is left, yet only the
// right one finds the tone where the two part.
constexpr double kOwnExclusiveMarginLlr = 3;
// A first dash this much weaker than what a nearby pitch holds over the
// same second is that pitch's sidelobe (10 dB: a beacon beside stronger
// keyed CW keeps its own).
constexpr double kSidelobeContrast = 10;
// The pattern must explain its pieces better than random keying would.
constexpr double kOverRandomKeyingLeast = 0;
// and its first dash must hold: broken at the key-up's level it is text
// or a syllable (a beacon's, faded or spread, stays under 4).
constexpr double kDashBrokenMost = 6;
// Nor may its key-up hold more than a chance loud piece (see Evidence),
// nor its first dash the gaps of text.
constexpr int kLoudKeyUpMost = 0;
constexpr int kDashGapsLeast = 3;
constexpr double kOtherCallLeastLlr = 25;
// A strong beacon's evidence runs to many thousands, and how much of it a
// call sign gathers depends on how much of the slot it keys (a long call
// sign over a strong key-up gathers more): another call must win by this
// share of the evidence too.
constexpr double kModelMismatch = 0.1;
// A beacon is one narrow tone: the spectrum 90 to 300 Hz either side of
// it does not follow its keying. Speech's neighbouring harmonics, a wide
// burst or a second tone keyed with it do; a tone's own keying sidebands
// and a path's spread stay well inside. The power is taken incoherently,
// as speech's harmonics glide and do not sit where an envelope is centred.
constexpr std::array<double, 4> kBesideOffsetsHz = {-250, -150, 150, 250};
constexpr double kBesideGuardS = 0.008;  // clear of each key-down's edge, as its clicks are broadband
// What the key-down adds beside the pitch, as a share of what it adds at
// the pitch, and over the power beside it when the key is up, that marks
// the tone as not a beacon's: -5 dB, and far beyond what noise varies by
// over a slot's key-down.
constexpr double kBesideShareMost = 0.3;
constexpr double kBesideRiseMost = 0.45;
// A beacon under loud speech keys its neighbourhood by chance, but its
// first dash stays one steady tone: summed whole over its second it
// gathers this many times what its eighths do (a steady tone: up to 8;
// a glide or a burst: about 1), within a hertz or two of its pitch (as a
// drift read a little wrong beside a strong neighbour leaves it).
constexpr double kSteadyPieceS = 0.125;
constexpr double kSteadyGain = 5;
constexpr double kSteadyShiftHz = 2;
constexpr double kSteadyShiftStepHz = 0.25;
// A talker's harmonics are voiced together: where one of them fits the
// pattern by chance, the power at the pitch rises and falls with the
// power beside it, piece by piece over the slot (pieces of half an
// element), as a beacon's tone in noise does not (the envelopes' edges
// overlap, so noise alone correlates a little; a weak, faded or spread
// beacon's tone stays under 0.2). A tone far over the noise leaks into the
// spectrum beside it by its own spread and clicks, so only a key-down less
// than this far over the key-up is judged so.
constexpr double kFollowPieceS = 0.027;
constexpr double kFollowsBesideLeast = 0.2;
constexpr double kFollowToneRiseMost = 10;
// Nor when the power beside the pitch is less than this share of the
// pitch's own, a sample of each envelope (a talker's harmonics stand within
// some 10 dB of each other; a strong tone's leakage far under it).
constexpr double kBesideShareOfPitchLeast = 0.05;
constexpr double kLeastPower = 1e-30;
// A loud key-up piece is a talker's voice, not other keying, when the
// power beside the pitch is voiced there too: no lower than this share of
// its median piece's (a talker is voiced about half the time, so that
// other keying in the gaps, out of step with the voice, passes this at
// each of its pieces only by chance).
constexpr double kVoicedBesideOverTypical = 1;

struct Heard {
  ToneEnvelope envelope;
  PatternFit fit;
};

// Strong enough, in both its parts.
bool StandsOut(const PatternFit& fit) {
  const Evidence& e = fit.strongest;
  return e.valid && fit.score >= kHeardLlr && e.callLlr >= kCallLeastLlr && e.dashLlr >= kDashLeastLlr &&
         e.callLlr >= kCallShareOfDashLeast * e.dashLlr && e.callLlr + e.dashLlr >= kCallAndDashLeastLlr;
}

// The call sign and the first dash summed as one, where the fit places them.
CoherentFit CoherentlyAt(const EnvelopeSums& sums, const PatternFit& fit, std::string_view callSign) {
  const KeyingPattern p = MakeKeyingPattern(callSign, fit.controller, fit.elementMs, sums.Envelope().rateHz);
  return FitCoherently(sums, p, fit.start, fit.evidence.floor);
}

// Clear of chance: far enough over the floor, or one steady tone from the
// call sign to the first dash.
bool IsClearOfChance(const PatternFit& fit, const CoherentFit& coherent) {
  return fit.score >= kHeardIncoherentLlr || coherent.keyDownLlr >= kCoherentHeardLlr;
}

// A steady tone runs through the call sign's gaps, near the key-down's level.
bool IsToneThroughGaps(const CoherentFit& coherent) {
  return coherent.keyUpLlr >= kToneInGapsLlr && coherent.keyDownLlr < kToneInGapsContrast * coherent.keyUpLlr;
}

// Better than random keying, and its first dash whole.
bool IsNoOtherKeying(const Evidence& e) {
  return e.valid && e.overRandomKeying >= kOverRandomKeyingLeast && e.dashBroken <= kDashBrokenMost &&
         e.loudKeyUp <= kLoudKeyUpMost && e.dashGaps < kDashGapsLeast;
}

// Whether the slot's own call finds the tone where its pattern and the
// other's part, clearly more than the other's does.
bool OwnHoldsWherePatternsPart(const EnvelopeSums& sums, const PatternFit& own, std::string_view callSign,
                               const PatternFit& other, std::string_view otherCall) {
  const double rate = sums.Envelope().rateHz;
  const KeyingPattern mine = MakeKeyingPattern(callSign, own.strongestController, own.strongestElementMs, rate);
  const KeyingPattern theirs = MakeKeyingPattern(otherCall, other.strongestController, other.strongestElementMs, rate);
  const double floor = own.strongest.floor;
  const double ownLlr = ExclusiveKeyDownLlr(sums, mine, own.strongestStart, theirs, other.strongestStart, floor);
  const double otherLlr = ExclusiveKeyDownLlr(sums, theirs, other.strongestStart, mine, own.strongestStart, floor);
  return ownLlr >= otherLlr + kOwnExclusiveMarginLlr;
}

// No other beacon's call sign fits the tone better, as a beacon would: its
// own gaps clear of the tone (a strong beacon's call sign fills another's
// gaps, and only its own explains them), its runs on the tone no less
// often than the slot's own call sign's (another, longer call sign laid
// over a strong beacon gathers more evidence with runs in its gaps), and
// where the two patterns part, the tone is not plainly the slot's own
// call's.
bool OwnCallFitsBest(const EnvelopeSums& sums, const PatternFit& own, std::string_view callSign,
                     const CallWindow& window) {
  std::optional<Evidence> ownAlternatives;
  for (const std::string_view other : kNcdxfCallSigns) {
    if (other == callSign) continue;
    const PatternFit fit = FitPattern(sums, other, window.earliestS, window.latestS, SearchDepth::kRough);
    if (!fit.strongest.valid || fit.score <= own.score * (1 + kModelMismatch) + kOwnCallPrior ||
        fit.strongest.callLlr < kOtherCallLeastLlr)
      continue;
    const Evidence otherAlternatives = WithAlternatives(sums, other, fit);
    if (!IsNoOtherKeying(otherAlternatives)) continue;
    if (!ownAlternatives) ownAlternatives = WithAlternatives(sums, callSign, own);
    if (otherAlternatives.quietKeyDown > ownAlternatives->quietKeyDown) continue;
    if (!OwnHoldsWherePatternsPart(sums, own, callSign, fit, other)) return false;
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

// An envelope's mean power where the pattern keys the call sign, where it
// keys the first dash and where it keys up, leaving out what static
// crashes hit.
struct KeyedPower {
  double call = 0, dash = 0, up = 0;
};

KeyedPower PowerByKey(const ToneEnvelope& envelope, const KeyingPattern& p, long start,
                      const std::vector<int>& crashes) {
  const long guard = std::lround(kBesideGuardS * envelope.rateHz);
  const auto size = static_cast<long>(envelope.z.size());
  const bool knowCrashes = crashes.size() == envelope.z.size() + 1;
  auto mean = [&](const std::vector<Stretch>& stretches) {
    double sum = 0;
    long count = 0;
    for (const Stretch& s : stretches) {
      for (long n = std::max(0L, start + s.from + guard); n < std::min(size, start + s.to - guard); ++n) {
        const auto i = static_cast<std::size_t>(n);
        if (knowCrashes && crashes[i + 1] > crashes[i]) continue;
        sum += std::norm(envelope.z[i]);
        ++count;
      }
    }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
  };
  std::vector<Stretch> call = p.callDots;
  call.insert(call.end(), p.callDashes.begin(), p.callDashes.end());
  return {mean(call), mean({p.dashes[0]}), mean(p.keyUp)};
}

// Whether the first dash holds one steady tone: summed whole it gathers
// far more than summed in pieces, as a glide or a burst does not.
bool DashIsSteady(const ToneEnvelope& envelope, const KeyingPattern& p, long start) {
  const auto size = static_cast<long>(envelope.z.size());
  const long from = std::max(0L, start + p.dashes[0].from), to = std::min(size, start + p.dashes[0].to);
  const long piece = std::max(1L, std::lround(kSteadyPieceS * envelope.rateHz));
  if (to - from < 2 * piece) return false;
  double pieces = 0;
  long count = 0;
  for (long a = from; a + piece <= to; a += piece, ++count) {
    std::complex<double> sum = 0;
    for (long n = a; n < a + piece; ++n) sum += std::complex<double>(envelope.z[static_cast<std::size_t>(n)]);
    pieces += std::norm(sum) / static_cast<double>(piece);
  }
  pieces /= static_cast<double>(count);
  double whole = 0;
  const auto shifts = std::lround(kSteadyShiftHz / kSteadyShiftStepHz);
  for (long shift = -shifts; shift <= shifts; ++shift) {
    const double hz = static_cast<double>(shift) * kSteadyShiftStepHz;
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * hz / envelope.rateHz);
    std::complex<double> rotation = 1, sum = 0;
    for (long n = from; n < to; ++n) {
      sum += std::complex<double>(envelope.z[static_cast<std::size_t>(n)]) * rotation;
      rotation *= step;
    }
    whole = std::max(whole, std::norm(sum) / static_cast<double>(to - from));
  }
  return whole > kSteadyGain * pieces;
}

// The envelopes where a talker's neighbouring harmonics would stand.
std::vector<ToneEnvelope> BesideEnvelopes(const SlotSpectrum& spectrum, double pitchHz) {
  std::vector<ToneEnvelope> beside;
  beside.reserve(kBesideOffsetsHz.size());
  for (const double offset : kBesideOffsetsHz) beside.push_back(spectrum.EnvelopeAt(pitchHz + offset));
  return beside;
}

// The power beside the pitch over `piece`, all the envelopes together.
double PowerBeside(const std::vector<ToneEnvelope>& beside, Stretch piece) {
  double around = 0;
  for (const ToneEnvelope& b : beside) {
    const long to = std::min(piece.to, static_cast<long>(b.z.size()));
    for (long n = std::max(0L, piece.from); n < to; ++n) around += std::norm(b.z[static_cast<std::size_t>(n)]);
  }
  return around;
}

struct Following {
  double correlation = 0;
  double typicalBeside = 0;  // a sample's power beside the pitch, in the median piece
  double besideShare = 0;    // the mean power of an envelope beside the pitch, over the pitch's
};

// How closely the power at the pitch goes with the power beside it: the
// correlation of their logarithms, piece by piece over `span` (the
// pattern's own: before and after it the band may hold anything, as the
// next slot's strong beacon), leaving out what static crashes hit (they
// are broadband too).
Following FollowsBeside(const ToneEnvelope& envelope, const std::vector<ToneEnvelope>& beside,
                        const std::vector<int>& crashes, Stretch span) {
  const long piece = std::max(1L, std::lround(kFollowPieceS * envelope.rateHz));
  const long from = std::max(0L, span.from);
  const long to = std::min(static_cast<long>(envelope.z.size()), span.to);
  const bool knowCrashes = crashes.size() == envelope.z.size() + 1;
  std::vector<double> at, by;
  double ownSum = 0, besideSum = 0;
  for (long a = from; a + piece <= to; a += piece) {
    const auto first = static_cast<std::size_t>(a), last = static_cast<std::size_t>(a + piece);
    if (knowCrashes && crashes[last] > crashes[first]) continue;
    double own = 0;
    for (std::size_t n = first; n < last; ++n) own += std::norm(envelope.z[n]);
    const double around = PowerBeside(beside, {a, a + piece});
    ownSum += own;
    besideSum += around;
    at.push_back(std::log(own + kLeastPower));
    by.push_back(std::log(around + kLeastPower));
  }
  if (at.size() < 3) return {};
  const auto count = static_cast<double>(at.size());
  double meanAt = 0, meanBy = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    meanAt += at[i] / count;
    meanBy += by[i] / count;
  }
  double both = 0, atOnly = 0, byOnly = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    both += (at[i] - meanAt) * (by[i] - meanBy);
    atOnly += (at[i] - meanAt) * (at[i] - meanAt);
    byOnly += (by[i] - meanBy) * (by[i] - meanBy);
  }
  return {atOnly > 0 && byOnly > 0 ? both / std::sqrt(atOnly * byOnly) : 0,
          std::exp(MedianOf(by)) / static_cast<double>(piece),
          besideSum / std::max(ownSum * static_cast<double>(beside.size()), kLeastPower)};
}

// What a candidate is judged by beside its pitch: where the pattern keys,
// and whether the tone is one of a talker's harmonics.
struct BesideView {
  KeyingPattern pattern;
  KeyedPower own;
  std::vector<ToneEnvelope> envelopes;
  bool steadyDash = false;
  bool underBroadSound = false;  // the pitch's power goes with the power beside it
  double typicalBeside = 0;      // a sample's power beside the pitch, in the median piece
};

// In a storm of static crashes the whole band rises and falls with them,
// more than the marks catch: the pitch's power going with the power
// beside it then tells of no talker.
BesideView LookBeside(const SlotSpectrum& spectrum, const Heard& h, std::string_view callSign,
                      const std::vector<int>& crashes, bool storm) {
  const PatternFit& fit = h.fit;
  BesideView view{MakeKeyingPattern(callSign, fit.strongestController, fit.strongestElementMs, h.envelope.rateHz),
                  {},
                  BesideEnvelopes(spectrum, h.envelope.pitchHz)};
  view.own = PowerByKey(h.envelope, view.pattern, fit.strongestStart, crashes);
  view.steadyDash = DashIsSteady(h.envelope, view.pattern, fit.strongestStart);
  // Over the placement heard: the strongest may lie on another call sign.
  const long heardEnd = MakeKeyingPattern(callSign, fit.controller, fit.elementMs, h.envelope.rateHz).End();
  const Following following = FollowsBeside(h.envelope, view.envelopes, crashes, {fit.start, fit.start + heardEnd});
  view.underBroadSound = !storm && view.own.dash < kFollowToneRiseMost * view.own.up &&
                         following.besideShare >= kBesideShareOfPitchLeast &&
                         following.correlation >= kFollowsBesideLeast;
  view.typicalBeside = following.typicalBeside;
  return view;
}

// Whether the spectrum beside the pitch follows the pattern's keying too,
// in the call sign and in the first dash both (as a chance burst beside
// the pitch does not), or the pitch's power follows the power beside it
// (a chance fit on a voiced harmonic), while the first dash is no steady
// tone: harmonics, not a beacon.
bool IsBroadKeying(const BesideView& view, const Heard& h, const std::vector<int>& crashes) {
  if (view.steadyDash) return false;
  if (view.underBroadSound) return true;
  const double ownRise = std::min(view.own.call, view.own.dash) - view.own.up;
  for (const ToneEnvelope& envelope : view.envelopes) {
    const KeyedPower beside = PowerByKey(envelope, view.pattern, h.fit.strongestStart, crashes);
    const double added = std::min(beside.call, beside.dash) - beside.up;
    if (added > kBesideShareMost * ownRise && added > kBesideRiseMost * beside.up) return true;
  }
  return false;
}

// Only loud key-up pieces tell of other keying.
bool OnlyLoudGapsAgainst(const Evidence& e) {
  Evidence withoutLoudGaps = e;
  withoutLoudGaps.loudKeyUp = 0;
  return e.loudKeyUp > kLoudKeyUpMost && IsNoOtherKeying(withoutLoudGaps);
}

// A talker louder than a beacon fills its gaps with his voice: loud
// key-up pieces say nothing against a first dash that is one steady tone
// while the pitch's power goes with the power beside it, when each of
// them is voiced beside the pitch too (other keying in the gaps is one
// narrow tone).
bool IsBeaconUnderSpeech(const BesideView& view, const Evidence& e) {
  if (!view.steadyDash || !view.underBroadSound) return false;
  for (const Stretch& piece : e.loudPieces) {
    const double perSample = PowerBeside(view.envelopes, piece) / static_cast<double>(std::max(1L, piece.Length()));
    if (perSample < kVoicedBesideOverTypical * view.typicalBeside) return false;
  }
  return true;
}

// The fit placed again as one coherent stretch, where its tone is steady
// enough: the start, element and controller to measure the dashes by. The
// evidence there counts as the fit's strongest where it is stronger (the
// search, with its runs apart, can set a strong beacon's call sign an
// element off, where another call sign then fits it better).
PatternFit PlacedCoherently(const EnvelopeSums& sums, const PatternFit& fit, std::string_view callSign,
                            const CoherentFit& coherent) {
  const CoherentPlacement placed = PlaceCoherently(sums, callSign, fit, coherent.shiftHz);
  if (!placed.found) return fit;
  PatternFit better = fit;
  better.controller = placed.controller;
  better.elementMs = placed.elementMs;
  better.start = std::lround(placed.start);
  better.startFraction = placed.start - static_cast<double>(better.start);
  const KeyingPattern p = MakeKeyingPattern(callSign, better.controller, better.elementMs, sums.Envelope().rateHz);
  const Evidence there = MeasureEvidence(sums, p, better.start, true);
  if (!there.valid) return better;
  better.evidence = there;
  if (const double score = there.llr - ElementCost(better.elementMs); score > fit.score) {
    better.score = score;
    better.strongest = there;
    better.strongestController = better.controller;
    better.strongestElementMs = better.elementMs;
    better.strongestStart = better.start;
  }
  return better;
}

// The pitches to try: where a keyed tone stands out most, once the
// steady and stepping carriers are taken out of `spectrum`.
std::vector<double> PitchesToTry(SlotSpectrum& spectrum) {
  spectrum.RemoveCarriers(kLowestPitchHz - kEnvelopeStopHz, kHighestPitchHz + kEnvelopeStopHz);
  return spectrum.CandidatePitches(kLowestPitchHz, kHighestPitchHz, kCandidates, kCandidateSpacingHz);
}

// The powers of `envelope` over the slot's usable audio, and those of them
// that crashes hit.
struct SlotPowers {
  std::vector<double> all, hit;
};

SlotPowers PowersOf(const ToneEnvelope& envelope, const std::vector<int>& crashes, double usableFrom, double usableTo) {
  const auto size = static_cast<long>(envelope.z.size());
  const long from = std::clamp(std::lround(envelope.IndexOf(usableFrom)), 0L, size);
  const long to = std::clamp(std::lround(envelope.IndexOf(usableTo)), from, size);
  SlotPowers p;
  for (long n = from; n < to; ++n) {
    const auto i = static_cast<std::size_t>(n);
    const double power = std::norm(envelope.z[i]);
    p.all.push_back(power);
    if (crashes[i + 1] > crashes[i]) p.hit.push_back(power);
  }
  return p;
}

// Loud static crashes hit enough of the slot to swamp its spectrum and
// draw the placement to themselves: their bursts are broadband, and their
// power, far over a weak beacon's, stands in peaks of its own anywhere.
// A strong tone's own edges, under a fast AGC, mark the quiet pitch too,
// but far under the tone itself (`strongest`: the envelope of the pitch
// that stands highest).
bool IsCrashStorm(const ToneEnvelope& reference, const ToneEnvelope& strongest, const std::vector<int>& crashes,
                  double usableFrom, double usableTo) {
  if (crashes.size() != reference.z.size() + 1 || crashes.size() != strongest.z.size() + 1) return false;
  const SlotPowers quiet = PowersOf(reference, crashes, usableFrom, usableTo);
  if (quiet.all.empty() ||
      static_cast<double>(quiet.hit.size()) < kCrashStormShare * static_cast<double>(quiet.all.size()))
    return false;
  const double noise = QuantileOf(quiet.all, 0.5) / std::numbers::ln2;
  const double loud = QuantileOf(quiet.hit, kCrashStormQuantile);
  const double tone = QuantileOf(PowersOf(strongest, crashes, usableFrom, usableTo).all, kCrashStormQuantile);
  return loud > kCrashStormOverNoise * noise && loud > kCrashStormShareOfTone * tone;
}

// The pitches where a keyed tone stands out once what the crashes hit is
// taken out of the audio.
std::vector<double> PitchesBetweenCrashes(const DecimatedAudio& decimated, double startTaperS,
                                          const ToneEnvelope& reference, const std::vector<int>& crashes) {
  DecimatedAudio between = decimated;
  const auto size = static_cast<long>(reference.z.size());
  for (std::size_t i = 0; i < between.samples.size(); ++i) {
    const double at = reference.IndexOf(decimated.firstS + static_cast<double>(i) / decimated.rateHz);
    const long k = std::clamp(std::lround(at), 0L, size - 1);
    if (crashes[static_cast<std::size_t>(k) + 1] > crashes[static_cast<std::size_t>(k)]) between.samples[i] = 0;
  }
  SlotSpectrum spectrum(between, startTaperS);
  return PitchesToTry(spectrum);
}

// Where the first dash's middle lies in the slot, roughly: a drifting
// tone's pitch is told there, as the dashes are measured there.
double ExpectedDashMiddleS(std::string_view callSign) {
  const double callS = CallSignElements(callSign) * kNominalElementMs / 1000;
  const ControllerTiming timing = NominalTiming(Controller::kGps);
  return kTypicalCallStartS + callS + timing.gapAfterCallMs / 1000 + timing.dashMs / 2000;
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
  std::vector<double> pitches = PitchesToTry(spectrum);
  const double usableFrom = decimated.firstS + startTaperS;
  const double usableTo =
      decimated.firstS + static_cast<double>(decimated.samples.size()) / decimated.rateHz - kSpectrumTaperS;

  std::vector<Heard> candidates;
  const ToneEnvelope reference = spectrum.EnvelopeAt(QuietestPitch(pitches));
  const std::vector<int> crashes = CrashCounts(reference, usableFrom, usableTo);
  const bool storm =
      !pitches.empty() && IsCrashStorm(reference, spectrum.EnvelopeAt(pitches.front()), crashes, usableFrom, usableTo);
  if (storm) pitches = PitchesBetweenCrashes(decimated, startTaperS, reference, crashes);
  const double dashMiddleS = ExpectedDashMiddleS(callSign);
  PlacementBook book(callSign, reference.rateHz);
  for (const double pitch : pitches) {
    Heard h{spectrum.EnvelopeAt(pitch), {}};
    h.envelope = WithoutDrift(h.envelope, FindDrift(h.envelope, usableFrom, usableTo, dashMiddleS));
    const EnvelopeSums sums(h.envelope, usableFrom, usableTo, &crashes, storm);
    h.fit = FitPattern(sums, callSign, window.earliestS, window.latestS, SearchDepth::kClose, &book);
    candidates.push_back(std::move(h));
  }
  std::vector<const Heard*> passing;
  for (const Heard& h : candidates) {
    if (!StandsOut(h.fit) || IsSidelobe(h, candidates, callSign, usableFrom, usableTo)) continue;
    const Evidence e =
        WithAlternatives(EnvelopeSums(h.envelope, usableFrom, usableTo, &crashes, storm), callSign, h.fit);
    if (IsNoOtherKeying(e) ||
        (OnlyLoudGapsAgainst(e) && IsBeaconUnderSpeech(LookBeside(spectrum, h, callSign, crashes, storm), e)))
      passing.push_back(&h);
  }
  std::sort(passing.begin(), passing.end(),
            [](const Heard* a, const Heard* b) { return a->fit.strongest.dashLlr > b->fit.strongest.dashLlr; });
  for (const Heard* h : passing) {
    const EnvelopeSums sums(h->envelope, usableFrom, usableTo, &crashes, storm);
    const CoherentFit coherent = CoherentlyAt(sums, h->fit, callSign);
    if (!IsClearOfChance(h->fit, coherent) || IsToneThroughGaps(coherent)) continue;
    const Heard placed{h->envelope, PlacedCoherently(sums, h->fit, callSign, coherent)};
    if (!OwnCallFitsBest(sums, placed.fit, callSign, window)) continue;
    if (IsBroadKeying(LookBeside(spectrum, placed, callSign, crashes, storm), placed, crashes)) continue;
    return MeasureDashes(sums, placed.fit, callSign);
  }
  return {};
}

}  // namespace velmaris
