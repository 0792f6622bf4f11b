#include "listen/coherent_placement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "listen/beacon_keying.hpp"
#include "listen/complex_product.hpp"

namespace velmaris {

namespace {

constexpr std::array<Controller, 2> kControllers = {Controller::kOriginal, Controller::kGps};

// Three passes, each closer around the best of the one before. The wide
// one reaches as far as the runs-apart search has been seen to slide (up
// to five elements, or the other controller with its first dash 31 ms
// off), the last one to a fraction of a sample: the edges of some fifty
// runs pin the start far closer than one of them does.
struct Pass {
  double reachS;
  double stepS;
  double elementReachMs;
  double elementStepMs;
};
constexpr Pass kWide{0.27, 0.002, 1.0, 0.5};
constexpr Pass kClose{0.004, 0.0005, 0.25, 0.0625};
constexpr Pass kFine{0.0008, 0.0001, 0.06, 0.015};
// The pitch is searched again once placed, finer than the fit's 0.06-Hz
// steps: over the 3 s from the call sign's start to the first dash's end,
// 0.03 Hz turns the phase by half a radian.
constexpr double kShiftReachHz = 0.02;
constexpr double kShiftStepHz = 0.02;
// Steady enough to be placed coherently: on noise alone the chance best
// of the wide pass's some thousands of starts, element lengths and
// controllers stands near 8 (each is exponential, of mean 1); a tone whose
// phase wanders (faded, spread over hertz) sums to less and is left where
// the runs-apart search placed it.
constexpr double kSteadyLlr = 30;
// and steady through the pattern: summed as one, the runs gather what they
// gather each summed alone (beyond the noise's share), as a tone whose
// phase or level turns within the three seconds (fast QSB) does not.
constexpr double kSteadyShareLeast = 0.8;

// What each controller's element is known to be: the original keys 54.0
// ms, the GPS one 54.5 ms by its code but 54.0 ms as measured on the air.
// Both are timed by a crystal or by GPS, so their elements stray little;
// the search's own prior is wider, as it covers both. It matters for the
// start: with the first dash held, the start moves by the call sign's
// length in elements (some 25 ms) for each millisecond of element.
constexpr double kOriginalElementMs = 54.0;
constexpr double kGpsShortestElementMs = 54.0, kGpsLongestElementMs = 54.5;
constexpr double kElementStrayMs = 0.1;

double ControllerElementCost(Controller controller, double elementMs) {
  const double off = controller == Controller::kOriginal
                         ? elementMs - kOriginalElementMs
                         : std::max({0.0, kGpsShortestElementMs - elementMs, elementMs - kGpsLongestElementMs});
  const double z = off / kElementStrayMs;
  return z * z / 2;
}

// A key-down run, in milliseconds from the call sign's first element.
struct Run {
  double fromMs, toMs;
};

// The call sign's runs and the first dash.
std::vector<Run> KeyDownRuns(std::string_view callSign, Controller controller, double elementMs) {
  std::vector<Run> runs;
  for (const KeyDown& k : CallSignKeying(callSign, elementMs)) runs.push_back({k.startMs, k.startMs + k.lengthMs});
  const ControllerTiming timing = NominalTiming(controller);
  const double dashMs = CallSignElements(callSign) * elementMs + timing.gapAfterCallMs;
  runs.push_back({dashMs, dashMs + timing.dashMs});
  return runs;
}

double FirstDashMs(std::string_view callSign, Controller controller, double elementMs) {
  return CallSignElements(callSign) * elementMs + NominalTiming(controller).gapAfterCallMs;
}

// The envelope's running sum turned to a pitch, read between samples as
// well: each sample holds its value over its own interval. What static
// crashes hit is left out (a crash outweighs the tone many times, and
// would draw the placement to itself), and the samples kept are counted.
class TurnedSums {
 public:
  TurnedSums(const EnvelopeSums& sums, double shiftHz) : sums_(sums.Envelope().z.size() + 1), kept_(sums_.size()) {
    const ToneEnvelope& envelope = sums.Envelope();
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * shiftHz / envelope.rateHz);
    const auto size = static_cast<long>(envelope.z.size());
    std::complex<double> rotation = 1;
    for (long block = 0; block < size; block += kCleanBlock) {
      // Most of a slot no crash hit: a block at a time, then sample by sample.
      const long end = std::min(size, block + kCleanBlock);
      const bool someHit = sums.KnowsCrashes() && sums.CrashWithin(block, end);
      for (long at = block; at < end; ++at) {
        const auto n = static_cast<std::size_t>(at);
        const bool clean = !someHit || !sums.CrashWithin(at, at + 1);
        sums_[n + 1] = sums_[n] + (clean ? Times(std::complex<double>(envelope.z[n]), rotation) : 0.0);
        kept_[n + 1] = kept_[n] + (clean ? 1 : 0);
        dropped_ = dropped_ || !clean;
        rotation = Times(rotation, step);
      }
    }
  }
  std::complex<double> At(double x) const { return Between(sums_, x); }
  // The samples kept from `from` to `to`.
  double KeptBetween(double from, double to) const {
    return dropped_ ? Between(kept_, to) - Between(kept_, from) : to - from;
  }

 private:
  template <typename T>
  static T Between(const std::vector<T>& running, double x) {
    const double last = static_cast<double>(running.size() - 1);
    x = std::clamp(x, 0.0, last);
    const auto i = static_cast<std::size_t>(x);
    if (i + 1 >= running.size()) return running.back();
    const double f = x - static_cast<double>(i);
    return running[i] + f * (running[i + 1] - running[i]);
  }

  static constexpr long kCleanBlock = 64;
  std::vector<std::complex<double>> sums_;
  std::vector<double> kept_;
  bool dropped_ = false;
};

struct Candidate {
  Controller controller = Controller::kOriginal;
  double elementMs = kNominalElementMs;
  double start = 0;
  double shiftHz = 0;
  double llr = -1;
  double score = -1e300;  // less the element's prior
};

class Placer {
 public:
  Placer(const EnvelopeSums& sums, std::string_view callSign, double floor)
      : sums_(sums), callSign_(callSign), floor_(floor), perMs_(sums.Envelope().rateHz / 1000) {}

  // The best of `pass` around `around`, at its pitch.
  Candidate Search(const TurnedSums& turned, const Candidate& around, const Pass& pass) const {
    Candidate best = around;
    best.score = -1e300;
    const double rate = sums_.Envelope().rateHz;
    const double anchorMs = FirstDashMs(callSign_, around.controller, around.elementMs);
    const auto elementSteps = std::lround(pass.elementReachMs / pass.elementStepMs);
    const auto startSteps = std::lround(pass.reachS / pass.stepS);
    const bool wide = &pass == &kWide;
    for (const Controller controller : kControllers) {
      if (!wide && controller != around.controller) continue;
      for (long e = -elementSteps; e <= elementSteps; ++e) {
        const double elementMs = around.elementMs + static_cast<double>(e) * pass.elementStepMs;
        const std::vector<Run> runs = KeyDownRuns(callSign_, controller, elementMs);
        // Where the first dash stays put: it holds most of the energy.
        const double centre = around.start + (anchorMs - FirstDashMs(callSign_, controller, elementMs)) * perMs_;
        for (long s = -startSteps; s <= startSteps; ++s) {
          const double start = centre + static_cast<double>(s) * pass.stepS * rate;
          const double llr = Llr(turned, runs, start);
          const double score = llr - ControllerElementCost(controller, elementMs);
          if (score > best.score) best = {controller, elementMs, start, around.shiftHz, llr, score};
        }
      }
    }
    return best;
  }

  // How much of what the runs hold apart the coherent sum keeps, beyond
  // what noise gives each.
  double SteadyShare(const Candidate& c) const {
    const TurnedSums turned(sums_, c.shiftHz);
    const std::vector<Run> runs = KeyDownRuns(callSign_, c.controller, c.elementMs);
    double apart = 0;
    for (const Run& r : runs) {
      const double from = c.start + r.fromMs * perMs_, to = c.start + r.toMs * perMs_;
      const double kept = turned.KeptBetween(from, to);
      if (kept > 0) apart += std::norm(turned.At(to) - turned.At(from)) / kept / floor_;
    }
    const double beyond = apart - static_cast<double>(runs.size());
    return beyond > 0 ? (c.llr - 1) / beyond : 0;
  }

 private:
  double Llr(const TurnedSums& turned, const std::vector<Run>& runs, double start) const {
    if (start < static_cast<double>(sums_.First()) ||
        start + runs.back().toMs * perMs_ > static_cast<double>(sums_.Last()))
      return -1;
    std::complex<double> sum = 0;
    double length = 0;
    for (const Run& r : runs) {
      const double from = start + r.fromMs * perMs_, to = start + r.toMs * perMs_;
      sum += turned.At(to) - turned.At(from);
      length += turned.KeptBetween(from, to);
    }
    return length > 0 ? std::norm(sum) / length / floor_ : -1;
  }

  const EnvelopeSums& sums_;
  std::string_view callSign_;
  double floor_;
  double perMs_;  // envelope samples a millisecond
};

}  // namespace

CoherentPlacement PlaceCoherently(const EnvelopeSums& sums, std::string_view callSign, const PatternFit& fit,
                                  double shiftHz) {
  if (!fit.evidence.valid || fit.evidence.floor <= 0) return {};
  const Placer placer(sums, callSign, fit.evidence.floor);
  Candidate best{fit.controller, fit.elementMs, static_cast<double>(fit.start) + fit.startFraction, shiftHz};
  best = placer.Search(TurnedSums(sums, shiftHz), best, kWide);
  if (best.llr < kSteadyLlr) return {};
  Candidate closest = best;
  closest.score = -1e300;
  const auto shifts = std::lround(kShiftReachHz / kShiftStepHz);
  for (long k = -shifts; k <= shifts; ++k) {
    Candidate around = best;
    around.shiftHz = shiftHz + static_cast<double>(k) * kShiftStepHz;
    const Candidate there = placer.Search(TurnedSums(sums, around.shiftHz), around, kClose);
    if (there.score > closest.score) closest = there;
  }
  closest = placer.Search(TurnedSums(sums, closest.shiftHz), closest, kFine);
  if (placer.SteadyShare(closest) < kSteadyShareLeast) return {};
  return {true, closest.controller, closest.elementMs, closest.start, closest.llr};
}

}  // namespace velmaris
