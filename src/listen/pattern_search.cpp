#include "listen/pattern_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace velmaris {

namespace {

constexpr std::array<Controller, 2> kControllers = {Controller::kOriginal, Controller::kGps};
constexpr std::array<double, 3> kCoarseElementsMs = {52.5, 54, 55.5};
constexpr double kCoarseStepS = 0.012;
constexpr double kFineElementStepMs = 0.25;
constexpr double kFineElementReachMs = 1.5;  // either side of the coarse element
constexpr std::size_t kRefinedEach = 2;      // coarse fits refined, each controller
constexpr double kDistinctS = 0.03;          // coarse fits closer than this are one
constexpr long kRefineSlack = 2;             // envelope samples searched beyond a coarse step, either side
constexpr double kBookKeysAMs = 1000;        // element lengths tried lie on a grid far coarser than a microsecond

struct Coarse {
  double quick = 0;
  double elementMs = 0;
  long start = 0;
};

// The element's length and the start by the energy the call sign and the
// first dash gather (sharp at the key's edges, as the level-free evidence
// is not), the start between samples too; then the evidence there.
PatternFit Refine(const EnvelopeSums& sums, std::string_view callSign, Controller controller, const Coarse& coarse,
                  long reach, double elementReachMs, PlacementBook& book) {
  const double rate = sums.Envelope().rateHz;
  double bestTiming = -1e300;
  double bestElement = coarse.elementMs;
  long bestStart = coarse.start;
  const auto steps = std::lround(elementReachMs / kFineElementStepMs);
  for (long step = -steps; step <= steps; ++step) {
    const double element = coarse.elementMs + static_cast<double>(step) * kFineElementStepMs;
    const PlacementPattern& placing = book.At(controller, element, elementReachMs > 0);
    // The first dash is where the coarse fit found it: a longer element
    // means an earlier start.
    const long centre =
        coarse.start + std::lround(CallSignElements(callSign) * (coarse.elementMs - element) * rate / 1000);
    for (long s = centre - reach; s <= centre + reach; ++s) {
      const double timing = PlacementLlr(sums, placing, s) - ElementCost(element);
      if (timing > bestTiming) {
        bestTiming = timing;
        bestElement = element;
        bestStart = s;
      }
    }
  }
  PatternFit fit;
  fit.controller = controller;
  fit.elementMs = bestElement;
  fit.start = bestStart;
  const KeyingPattern pattern = MakeKeyingPattern(callSign, controller, bestElement, rate);
  const double a = QuickMatch(sums, pattern, bestStart - 1), b = QuickMatch(sums, pattern, bestStart),
               c = QuickMatch(sums, pattern, bestStart + 1);
  // The energy falls off linearly either side of the true start (a
  // stretch loses what slides out of it): the top of a triangle through
  // the three.
  if (const double fall = b - std::min(a, c); fall > 0) fit.startFraction = std::clamp((c - a) / (2 * fall), -0.5, 0.5);
  fit.timing = bestTiming;
  fit.evidence = MeasureEvidence(sums, pattern, bestStart, true);
  fit.score = fit.evidence.valid ? fit.evidence.llr - ElementCost(bestElement) : -1e300;
  fit.strongest = fit.evidence;
  fit.strongestController = controller;
  fit.strongestElementMs = bestElement;
  fit.strongestStart = bestStart;
  return fit;
}

}  // namespace

double ElementCost(double elementMs) {
  const double z = (elementMs - kNominalElementMs) / kElementSpreadMs;
  return z * z / 2;
}

const PlacementPattern& PlacementBook::At(Controller controller, double elementMs, bool withPieces) {
  const auto key = std::make_tuple(controller, std::lround(elementMs * kBookKeysAMs), withPieces);
  auto found = patterns_.find(key);
  if (found == patterns_.end()) {
    const KeyingPattern pattern = MakeKeyingPattern(callSign_, controller, elementMs, rateHz_);
    found = patterns_.emplace(key, MakePlacementPattern(pattern, rateHz_, withPieces)).first;
  }
  return found->second;
}

PatternFit FitPattern(const EnvelopeSums& sums, std::string_view callSign, double earliestS, double latestS,
                      SearchDepth depth, PlacementBook* book) {
  const bool close = depth == SearchDepth::kClose;
  const std::span<const double> elements =
      close ? std::span<const double>(kCoarseElementsMs) : std::span<const double>(&kNominalElementMs, 1);
  const ToneEnvelope& envelope = sums.Envelope();
  std::optional<PlacementBook> local;
  if (book == nullptr || !book->Serves(callSign, envelope.rateHz)) book = &local.emplace(callSign, envelope.rateHz);
  PlacementBook& patterns = *book;
  const long earliest = std::max(sums.First(), static_cast<long>(std::ceil(envelope.IndexOf(earliestS))));
  const long latest = static_cast<long>(std::floor(envelope.IndexOf(latestS)));
  const long step = std::max(1L, std::lround(kCoarseStepS * envelope.rateHz));
  const auto distinct = static_cast<long>(kDistinctS * envelope.rateHz);
  PatternFit best;
  best.score = -1e300;
  for (const Controller controller : kControllers) {
    std::vector<Coarse> coarse;
    for (const double element : elements) {
      const PlacementPattern& placing = patterns.At(controller, element, close);
      for (long start = earliest; start <= latest; start += step) {
        const double llr = PlacementLlr(sums, placing, start);
        coarse.push_back({llr - ElementCost(element), element, start});
      }
    }
    // The best few, each apart from the better ones.
    std::vector<Coarse> kept;
    while (kept.size() < (close ? kRefinedEach : 1)) {
      const Coarse* top = nullptr;
      for (const Coarse& c : coarse) {
        if ((top == nullptr || c.quick > top->quick) && std::none_of(kept.begin(), kept.end(), [&](const Coarse& k) {
              return std::abs(k.start - c.start) < distinct;
            }))
          top = &c;
      }
      if (top == nullptr) break;
      kept.push_back(*top);
    }
    for (const Coarse& c : kept) {
      const PatternFit fit =
          Refine(sums, callSign, controller, c, step + kRefineSlack, close ? kFineElementReachMs : 0, patterns);
      if (!fit.evidence.valid) continue;
      // Placed by the matched energy, which the edges pin; heard by the
      // strongest evidence of any placement.
      const PatternFit stronger = fit.score > best.score ? fit : best;
      if (!best.evidence.valid || fit.timing > best.timing) best = fit;
      best.score = stronger.score;
      best.strongest = stronger.strongest;
      best.strongestController = stronger.strongestController;
      best.strongestElementMs = stronger.strongestElementMs;
      best.strongestStart = stronger.strongestStart;
    }
  }
  return best;
}

Evidence WithAlternatives(const EnvelopeSums& sums, std::string_view callSign, const PatternFit& fit) {
  const KeyingPattern pattern =
      MakeKeyingPattern(callSign, fit.strongestController, fit.strongestElementMs, sums.Envelope().rateHz);
  return MeasureEvidence(sums, pattern, fit.strongestStart, true, true);
}

}  // namespace velmaris
