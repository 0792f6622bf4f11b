#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "listen/pattern_evidence.hpp"

namespace velmaris {

// Where a call sign's pattern fits a tone's envelope best: either
// controller, the element's length searched around 54 ms (with a
// preference for 54), the call sign's start anywhere in a window.

inline constexpr double kNominalElementMs = 54;
inline constexpr double kElementSpreadMs = 0.35;  // the preference for 54 ms: a prior this wide

// What an element of `elementMs` costs, in log-likelihood: the prior.
double ElementCost(double elementMs);

struct PatternFit {
  Controller controller = Controller::kOriginal;
  double elementMs = kNominalElementMs;
  long start = 0;            // envelope sample of the call sign's first element
  double startFraction = 0;  // and the fraction of a sample from it, -0.5 to 0.5
  Evidence evidence;         // where it is placed
  double timing = 0;         // how well it is placed: the quick match, less what an element far from 54 ms costs
  // The strongest evidence of all the placements tried (the pattern is
  // there, wherever exactly), where it was, and its llr less the
  // element's cost.
  Evidence strongest;
  Controller strongestController = Controller::kOriginal;
  double strongestElementMs = kNominalElementMs;
  long strongestStart = 0;
  double score = 0;
};

// How closely to search: the slot's own call sign is fitted closely; the
// others, to see whether one fits far better, only at 54-ms elements.
enum class SearchDepth { kClose, kRough };

// The placement patterns of one call sign at one envelope rate, laid out
// once for all the candidate pitches of a slot: the search tries the same
// element lengths at each.
class PlacementBook {
 public:
  PlacementBook(std::string_view callSign, double rateHz) : callSign_(callSign), rateHz_(rateHz) {}
  bool Serves(std::string_view callSign, double rateHz) const { return callSign == callSign_ && rateHz == rateHz_; }
  const PlacementPattern& At(Controller controller, double elementMs, bool withPieces);

 private:
  std::string callSign_;
  double rateHz_;
  std::map<std::tuple<Controller, long, bool>, PlacementPattern> patterns_;
};

// `earliestS` and `latestS`: the window for the call sign's first element.
// `book`: patterns laid out already for this call sign, if any.
PatternFit FitPattern(const EnvelopeSums& sums, std::string_view callSign, double earliestS, double latestS,
                      SearchDepth depth = SearchDepth::kClose, PlacementBook* book = nullptr);

// The fit's strongest evidence again, with the alternatives that only a
// fit that may be heard needs.
Evidence WithAlternatives(const EnvelopeSums& sums, std::string_view callSign, const PatternFit& fit);

}  // namespace velmaris
