#pragma once

#include <complex>
#include <vector>

#include "listen/keying_pattern.hpp"
#include "listen/tone_finder.hpp"

namespace velmaris {

// How much better a keying pattern explains a tone's envelope than a
// steady level does. Level-free: every stretch's energy is compared with
// the pattern's own key-up, whatever stands there (noise, a transmitter's
// leakage, an AGC's floor), and each class of stretch (the call sign's
// dots, its dashes, each long dash) has a level of its own, so that a
// squeezed or faded step costs nothing.

// An envelope ready to be matched: its running sums, and where the slot's
// own audio lies in it.
class EnvelopeSums {
 public:
  // `firstS`..`lastS`: the stretch of the envelope that belongs to the
  // slot. `crashes`: where static crashes hit (see CrashCounts), if known.
  // `crashStorm`: loud crashes hit much of the slot, and the placement
  // leaves out every stretch they hit, whole runs too (elsewhere a mark on
  // a whole run may be the tone's own: a fast AGC's clicks on its edges).
  EnvelopeSums(const ToneEnvelope& envelope, double firstS, double lastS, const std::vector<int>* crashes = nullptr,
               bool crashStorm = false);

  const ToneEnvelope& Envelope() const { return *envelope_; }
  long First() const { return first_; }
  long Last() const { return last_; }
  // The energy of [from, to) summed coherently, over its length: noise
  // alone gives the same on average whatever the length.
  double Coherent(long from, long to) const;
  // The same, not over its length: the energy the stretch gathers.
  double CoherentEnergy(long from, long to) const {
    return std::norm(sums_[static_cast<std::size_t>(to)] - sums_[static_cast<std::size_t>(from)]);
  }
  // The plain sum of [from, to) at a tone `hz` off the envelope's pitch,
  // its phase counted from the envelope's start.
  std::complex<double> Sum(long from, long to, double hz) const;
  // The same at a tone `hz` off the envelope's pitch (a slow sum).
  double CoherentShifted(long from, long to, double hz) const;
  // A static crash hit [from, to).
  bool CrashWithin(long from, long to) const;
  bool KnowsCrashes() const { return crashes_ != nullptr; }
  bool InCrashStorm() const { return crashStorm_ && crashes_ != nullptr; }
  // The slot's energy per element when the key is up, roughly: what the
  // coarse search measures against.
  double RoughFloor() const { return roughFloor_; }

 private:
  const ToneEnvelope* envelope_;
  std::vector<std::complex<double>> sums_;
  const std::vector<int>* crashes_ = nullptr;
  bool crashStorm_ = false;
  long first_ = 0, last_ = 0;
  double roughFloor_ = 1;
};

// Where static crashes hit, from the envelope of a pitch where no tone
// stands (a crash is broadband, a tone is not): for each sample, how many
// samples before it were hit, so that a stretch's count is a difference.
// The noise's level is taken from `firstS` to `lastS`, the slot's audio.
std::vector<int> CrashCounts(const ToneEnvelope& reference, double firstS, double lastS);

// The pattern's fit with the call sign starting at envelope sample `start`.
struct Evidence {
  double llr = 0;          // log-likelihood ratio against one steady level, all parts together
  double callLlr = 0;      // of the call sign alone against the key-up
  double dashLlr = 0;      // of the first long dash alone against the key-up
  double dashShiftHz = 0;  // the first dash's best pitch, off the envelope's
  double floor = 0;        // the key-up's level (coherent energy a sample)
  // How much better the pattern's own key-down and key-up explain the
  // element-long pieces than random keying would (each piece down or up
  // by chance, at two levels): other keying fills the pattern's gaps as
  // often as its elements, a beacon leaves its gaps at the floor.
  double overRandomKeying = 0;
  // How much better the first dash's element-long pieces are explained as
  // broken (some at the key-up's level) than as one fading level: a dash
  // holds for its whole second, text does not.
  double dashBroken = 0;
  // Key-up pieces that stand near the key-down's level, and gaps in a
  // strong first dash (see MeasureEvidence's alternatives).
  int loudKeyUp = 0;
  int dashGaps = 0;
  // And the other way round: the call sign's runs that stand at the
  // key-up's level, far under its key-down. The beacon's own pattern
  // keys where its tone is; another call sign laid over it keys some of
  // its gaps too, however well its own gaps avoid the tone.
  int quietKeyDown = 0;
  std::vector<Stretch> loudPieces;  // where the loud key-up pieces lie, in envelope samples
  bool valid = false;               // the pattern fits in the slot
};

// A quick measure for the search, against the slot's rough floor: the
// energy beyond it that the call sign's runs, each summed whole, and the
// first dash, in eighths, gather, in units of the floor a sample. Sharp
// at the key's edges, as the level-free evidence is not, it places the
// pattern.
double QuickMatch(const EnvelopeSums& sums, const KeyingPattern& pattern, long start);

// The stretches the quick measure sums, laid out once for the many starts
// a search tries: as QuickMatch sums them (`whole`), and all in pieces of
// an element (`pieces`), for a tone whose phase holds no longer (a path
// spread over tens of hertz); and the spread of each sum in noise.
struct PlacementPattern {
  std::vector<Stretch> whole, pieces;
  double wholeWeight = 1, piecesWeight = 1;
  long dashEnd = 0;  // the first dash's end: the pattern must fit in the slot to here
};
// `withPieces`: the short pieces too (a rough search, of another call
// sign, does without them).
PlacementPattern MakePlacementPattern(const KeyingPattern& pattern, double rateHz, bool withPieces = true);

// The better of the two quick measures, each as a log-likelihood ratio
// against noise alone, so that placements of different element lengths
// and controllers compare fairly, and a prior on them weighs what it
// should. Each stretch's energy counts in proportion to its length, so
// the measure's spread in noise grows with the lengths' squares: the
// score test of a level shared by all the stretches. A steady tone is
// placed by its whole runs, a spread one by its pieces.
double PlacementLlr(const EnvelopeSums& sums, const PlacementPattern& pattern, long start);

// The full measure. `fineDash`: the first dash's pitch is searched too;
// `alternatives`: overRandomKeying and dashBroken are worked out too (the
// slowest part, asked only of a fit that may be heard).
Evidence MeasureEvidence(const EnvelopeSums& sums, const KeyingPattern& pattern, long start, bool fineDash,
                         bool alternatives = false);

// Where two call signs' patterns, each at its own placement, disagree:
// the evidence that the tone keys down where `mine` keys down and
// `theirs` holds its key up (the call sign and the first dash, in
// element-long pieces each summed coherently, against `floor`). Only
// these stretches tell the two apart: where both key down or both key
// up, either explains the tone as well, whatever their totals say.
double ExclusiveKeyDownLlr(const EnvelopeSums& sums, const KeyingPattern& mine, long myStart,
                           const KeyingPattern& theirs, long theirStart, double floor);

// The call sign and the first dash summed as one coherent stretch, at the
// best pitch near the envelope's: the likelihood ratio of one steady tone
// against noise of `floor` (coherent energy a sample), the tone's
// amplitude and phase unknown (noise alone gives an exponential of mean 1
// at each pitch tried); and the same of the call sign's gaps at that
// pitch. A beacon leaves its gaps empty; a tone that runs on through them
// (RTTY, a carrier) fills both.
struct CoherentFit {
  double keyDownLlr = 0;
  double keyUpLlr = 0;
  double shiftHz = 0;
};
CoherentFit FitCoherently(const EnvelopeSums& sums, const KeyingPattern& pattern, long start, double floor);

}  // namespace velmaris
