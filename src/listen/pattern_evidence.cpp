#include "listen/pattern_evidence.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "listen/complex_product.hpp"
#include "listen/order_statistics.hpp"

namespace velmaris {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kLn2 = std::numbers::ln2;

constexpr double kGuardS = 0.008;      // key-up is taken this clear of each key-down's edge
constexpr double kLeadLookS = 0.4;     // the key-up before the call sign that is looked at
constexpr double kTailReachS = 9.9;    // after the call sign's start: the next slot's beacon keys at ten
constexpr double kDashChunkS = 0.125;  // a long dash's stretches, each summed coherently
constexpr double kRoughChunkS = 0.054;
// A tone spread over tens of hertz by paths of several Doppler shifts keeps
// its phase only some tens of milliseconds: the quick measure's short
// pieces, each summed coherently.
constexpr double kShortPieceS = 0.054;
// One crash must not make a dash: a class's energies are capped at this
// many times its median (the key-up's more loosely, so that other keying
// in the gaps still counts against the pattern).
constexpr double kKeyDownCap = 4;
constexpr double kKeyUpCap = 8;
constexpr std::array<double, 5> kFineDashShiftsHz = {-0.5, -0.25, 0, 0.25, 0.5};
constexpr double kLeastEnergy = 1e-30;
// A key-up piece is loud when it stands at this share of the key-down's
// level (an echo or a second path 3 dB down still does not) and far over
// the noise (noise reaches it once in some 160,000 pieces).
constexpr double kLoudShareOfKeyDown = 0.65;
constexpr double kLoudOverFloor = 12;
// An echo: the beacon's own keying again, weaker, 15 to 120 ms later (a
// second path, the long way round or scattered), that explains nearly
// all the loud pieces of its key-up, and at least six in the call sign's
// gaps (an echo fills most of them; another call sign that shares some
// letters, laid over the pattern, a few).
constexpr double kEchoNearestS = 0.015, kEchoFarthestS = 0.12;
constexpr std::size_t kEchoLeastPieces = 6;
constexpr double kEchoExplainsShare = 0.8;
constexpr double kEchoMostOfKeyDown = 0.8;
// A run of the call sign at a tenth of the key-down's level (10 dB under
// it) stands where the tone is not; from -10 dB up a beacon's own runs
// seldom fall so low, fading aside, while its gaps always do.
constexpr double kQuietShareOfKeyDown = 0.1;
// A dash's gaps are looked for when it stands this far over the noise, in
// windows this long: shorter than a gap of one element less the key's and
// the envelope filter's edges. A window at this many times the key-up's
// power is a gap.
constexpr double kGapTestLeast = 100;
constexpr double kGapWindowS = 0.024;
constexpr double kGapLevel = 3;
// A steady beacon keeps its phase from the call sign's first element to
// the first dash's end: summed as one, they gather all their energy. The
// pitch is searched this far either side, in steps well inside the
// resolution of the three or four seconds summed.
constexpr double kCoherentReachHz = 0.6;
constexpr double kCoherentStepHz = 0.06;
constexpr int kMixtureIterations = 25;
// A crash: where the reference envelope's power stands this many times
// over its mean (noise alone reaches it in one sample of 3000).
constexpr double kCrashOverNoise = 8;
constexpr double kCrashSpreadS = 0.008;
// A crash's tail runs on under the mark's level for tens of milliseconds
// more: the first dash, summed whole over what no crash hit, keeps this
// clear of each mark.
constexpr double kCrashTailS = 0.06;
// The shared level's search: from what a whole run would barely show to
// far above any beacon, in units of the key-up a sample.
constexpr double kLeastLevel = 1e-2;
constexpr double kMostLevel = 1e8;
constexpr int kLevelGrid = 30;
constexpr int kLevelRefinements = 12;

void Cap(std::vector<double>& values, double factor) {
  if (values.size() < 3) return;
  const double limit = factor * MedianOf(values);
  for (double& v : values) v = std::min(v, limit);
}

struct Class {
  double sum = 0;
  double count = 0;
  double Mean() const { return std::max(sum / std::max(count, 1.0), kLeastEnergy); }
};

Class ClassOf(const std::vector<double>& values) {
  Class c;
  for (const double v : values) c.sum += v;
  c.count = static_cast<double>(values.size());
  return c;
}

// The likelihood ratio of a level for each class over one level for all,
// the energies taken as exponential; a key-down class no stronger than
// the key-up is the key-up.
double ContrastLlr(std::vector<Class> keyDown, Class keyUp) {
  bool merged = true;
  while (merged) {
    merged = false;
    for (auto it = keyDown.begin(); it != keyDown.end(); ++it) {
      if (it->count > 0 && it->Mean() > keyUp.Mean()) continue;
      keyUp.sum += it->sum;
      keyUp.count += it->count;
      keyDown.erase(it);
      merged = true;
      break;
    }
  }
  Class all = keyUp;
  double split = keyUp.count * std::log(keyUp.Mean());
  for (const Class& c : keyDown) {
    all.sum += c.sum;
    all.count += c.count;
    split += c.count * std::log(c.Mean());
  }
  return all.count * std::log(all.Mean()) - split;
}

// A run summed coherently, in units of the key-up's level: noise alone
// gives an exponential energy of mean 1, a tone of level s a sample (in
// the same units) a mean of 1 + length s.
struct Run {
  double energy;
  double length;
};

// The runs' likelihood at one shared level. Their logarithms depend on
// the length alone, and the runs come in a few lengths: each length's is
// taken once.
class SharedLevel {
 public:
  explicit SharedLevel(const std::vector<Run>& runs) : runs_(runs), lengthOf_(runs.size()) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const auto known = std::find(lengths_.begin(), lengths_.end(), runs[i].length);
      lengthOf_[i] = static_cast<std::size_t>(known - lengths_.begin());
      if (known == lengths_.end()) lengths_.push_back(runs[i].length);
    }
    logs_.resize(lengths_.size());
  }

  double Likelihood(double level) {
    for (std::size_t i = 0; i < lengths_.size(); ++i) logs_[i] = std::log(1 + lengths_[i] * level);
    double sum = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      const Run& r = runs_[i];
      const double mean = 1 + r.length * level;
      sum += r.energy - r.energy / mean - logs_[lengthOf_[i]];
    }
    return sum;
  }

 private:
  const std::vector<Run>& runs_;
  std::vector<double> lengths_;
  std::vector<std::size_t> lengthOf_;  // each run's, in lengths_
  std::vector<double> logs_;
};

// The log-likelihood ratio of one level for all the runs over none, the
// level searched on a logarithmic grid and then by golden section.
double SharedLevelLlr(const std::vector<Run>& runs) {
  if (runs.empty()) return 0;
  double longest = 0;
  for (const Run& r : runs) longest = std::max(longest, r.length);
  SharedLevel shared(runs);
  double lowLog = std::log(kLeastLevel / longest), highLog = std::log(kMostLevel / longest);
  const double step = (highLog - lowLog) / kLevelGrid;
  double best = 0, bestLog = lowLog;
  for (int i = 0; i <= kLevelGrid; ++i) {
    const double at = lowLog + step * i;
    const double value = shared.Likelihood(std::exp(at));
    if (value > best) {
      best = value;
      bestLog = at;
    }
  }
  lowLog = bestLog - step;
  highLog = bestLog + step;
  constexpr double kGolden = 0.6180339887498949;
  for (int i = 0; i < kLevelRefinements; ++i) {
    const double a = highLog - kGolden * (highLog - lowLog), b = lowLog + kGolden * (highLog - lowLog);
    if (shared.Likelihood(std::exp(a)) > shared.Likelihood(std::exp(b))) {
      highLog = b;
    } else {
      lowLog = a;
    }
  }
  return std::max(best, shared.Likelihood(std::exp((lowLog + highLog) / 2)));
}

// A class against a known key-up level.
double PartLlr(const Class& c, double keyUpLevel) {
  if (c.count == 0) return 0;
  const double ratio = c.Mean() / std::max(keyUpLevel, kLeastEnergy);
  return ratio > 1 ? c.count * (ratio - 1 - std::log(ratio)) : 0;
}

double ExponentialLogLikelihood(const std::vector<double>& values, double mean) {
  mean = std::max(mean, kLeastEnergy);
  double sum = 0;
  for (const double v : values) sum += v;
  return -static_cast<double>(values.size()) * std::log(mean) - sum / mean;
}

// The pieces as a mixture of one free level and the known key-up level,
// against the free level alone: the log-likelihood ratio, by
// expectation-maximisation (the mixture holds the single level, so the
// ratio is never negative).
double BrokenOverSteady(const std::vector<double>& pieces, double keyUpLevel) {
  if (pieces.empty()) return 0;
  double mean = 0;
  for (const double v : pieces) mean += v;
  mean /= static_cast<double>(pieces.size());
  const double steady = ExponentialLogLikelihood(pieces, mean);
  const double low = std::max(keyUpLevel, kLeastEnergy);
  double high = std::max(mean, low), share = 0.5, broken = steady;
  for (int iteration = 0; iteration < kMixtureIterations; ++iteration) {
    double weightHigh = 0, sumHigh = 0, likelihood = 0;
    for (const double v : pieces) {
      const double a = share * std::exp(-v / high) / high, b = (1 - share) * std::exp(-v / low) / low;
      const double total = std::max(a + b, 1e-300);
      likelihood += std::log(total);
      weightHigh += a / total;
      sumHigh += a / total * v;
    }
    broken = std::max(broken, likelihood);
    share = std::clamp(weightHigh / static_cast<double>(pieces.size()), 1e-3, 1.0);
    high = std::max(sumHigh / std::max(weightHigh, 1e-9), low);
  }
  return broken - steady;
}

// The pattern's pieces (`down` and `up`, each at one level) against the
// same pieces each down or up by chance: the log-likelihood ratio, the
// chance mixture of two exponential levels fitted by expectation-maximisation.
double OverRandomKeying(const std::vector<double>& down, const std::vector<double>& up) {
  if (down.empty() || up.empty()) return 0;
  double downMean = 0, upMean = 0;
  for (const double v : down) downMean += v;
  for (const double v : up) upMean += v;
  downMean /= static_cast<double>(down.size());
  upMean /= static_cast<double>(up.size());
  const double pattern = ExponentialLogLikelihood(down, downMean) + ExponentialLogLikelihood(up, upMean);
  std::vector<double> all = down;
  all.insert(all.end(), up.begin(), up.end());
  std::vector<double> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  double low = std::max(sorted[sorted.size() / 4], kLeastEnergy),
         high = std::max(sorted[sorted.size() * 9 / 10], low * 2);
  double share = 0.3;  // of the pieces keyed down
  double chance = -1e300;
  for (int iteration = 0; iteration < kMixtureIterations; ++iteration) {
    double weightHigh = 0, sumHigh = 0, sumLow = 0, likelihood = 0;
    for (const double v : all) {
      const double a = share * std::exp(-v / high) / high, b = (1 - share) * std::exp(-v / low) / low;
      const double total = std::max(a + b, 1e-300);
      likelihood += std::log(total);
      const double w = a / total;
      weightHigh += w;
      sumHigh += w * v;
      sumLow += (1 - w) * v;
    }
    chance = std::max(chance, likelihood);
    const auto n = static_cast<double>(all.size());
    share = std::clamp(weightHigh / n, 1e-3, 1 - 1e-3);
    high = std::max(sumHigh / std::max(weightHigh, 1e-9), kLeastEnergy);
    low = std::max(sumLow / std::max(n - weightHigh, 1e-9), kLeastEnergy);
  }
  return pattern - chance;
}

// Whether the pattern placed at `start` keys down at envelope sample `at`.
bool KeysDownAt(const KeyingPattern& pattern, long start, long at) {
  auto within = [&](const Stretch& s) { return at >= start + s.from && at < start + s.to; };
  return std::any_of(pattern.callDots.begin(), pattern.callDots.end(), within) ||
         std::any_of(pattern.callDashes.begin(), pattern.callDashes.end(), within) ||
         std::any_of(pattern.dashes.begin(), pattern.dashes.end(), within);
}

// The loud pieces (by their middles) that the pattern's own key-down,
// arriving again `delay` samples later, covers: an echo by a second path.
int EchoedPieces(const KeyingPattern& pattern, long start, const std::vector<long>& middles, long delay) {
  return static_cast<int>(
      std::count_if(middles.begin(), middles.end(), [&](long m) { return KeysDownAt(pattern, start, m - delay); }));
}

// A beacon's key-up holds noise, and at most a leakage, an echo or an
// AGC's floor well below its key-down: no piece of it stands near the
// key-down's level, unless the beacon's own keying, come again by a second
// path, explains it. Other keying (text, RTTY, another call, speech) fills
// the pattern's gaps as often as its elements. Only the first
// `patternPieces` are the pattern's own gaps: before and after it, the
// band may hold anything (a carrier that stops at the slot's edge, the
// next slot's beacon). Pieces a crash hit say nothing.
std::vector<Stretch> LoudKeyUp(const EnvelopeSums& sums, const std::vector<double>& up,
                               const std::vector<Stretch>& pieces, std::size_t patternPieces, double keyDownLevel) {
  if (up.size() < 3) return {};
  const double floor = MedianOf(up) / kLn2;
  const double limit = std::max(kLoudShareOfKeyDown * keyDownLevel, kLoudOverFloor * floor);
  std::vector<Stretch> loud;
  for (std::size_t i = 0; i < std::min(patternPieces, up.size()); ++i) {
    if (sums.CrashWithin(pieces[i].from, pieces[i].to)) continue;
    if (up[i] > limit) loud.push_back(pieces[i]);
  }
  return loud;
}

// The loud key-up pieces less those the beacon's own keying, come again
// by a second path, explains.
std::vector<Stretch> WithoutEcho(const EnvelopeSums& sums, std::vector<Stretch> loud, double keyDownLevel,
                                 const KeyingPattern& pattern, long start) {
  std::vector<double> levels;
  std::vector<long> middles, inCall;
  for (const Stretch& piece : loud) {
    levels.push_back(sums.Coherent(piece.from, piece.to));
    middles.push_back((piece.from + piece.to) / 2);
    // The call sign's gaps must show the echo: another call sign's dashes
    // come as this one's, some elements later, but its call sign does not.
    if (middles.back() < start + pattern.callEnd) inCall.push_back(middles.back());
  }
  // An echo comes weaker than the beacon, though where it beats with the
  // beacon's own tail a piece may stand over the key-down.
  if (inCall.size() < kEchoLeastPieces || MedianOf(levels) > kEchoMostOfKeyDown * keyDownLevel) return loud;
  const double rate = sums.Envelope().rateHz;
  const long nearest = std::lround(kEchoNearestS * rate), farthest = std::lround(kEchoFarthestS * rate);
  const auto count = static_cast<double>(loud.size());
  long best = -1;
  int bestEchoed = 0;
  for (long delay = nearest; delay <= farthest; ++delay) {
    const int all = EchoedPieces(pattern, start, middles, delay);
    const int call = EchoedPieces(pattern, start, inCall, delay);
    if (call >= kEchoExplainsShare * static_cast<double>(inCall.size()) && all >= kEchoExplainsShare * count &&
        all > bestEchoed) {
      bestEchoed = all;
      best = delay;
    }
  }
  if (best < 0) return loud;
  std::vector<Stretch> left;
  for (std::size_t i = 0; i < loud.size(); ++i)
    if (!KeysDownAt(pattern, start, middles[i] - best)) left.push_back(loud[i]);
  return left;
}

// The call sign's runs, crash-free, far under the key-down's level.
int CountQuietKeyDown(const EnvelopeSums& sums, const std::vector<Stretch>& runs, long start, double keyDownLevel) {
  int quiet = 0;
  for (const Stretch& r : runs) {
    if (sums.CrashWithin(start + r.from, start + r.to)) continue;
    if (sums.Coherent(start + r.from, start + r.to) < kQuietShareOfKeyDown * keyDownLevel) ++quiet;
  }
  return quiet;
}

// The power a sample, where the key is up: noise alone is exponential, so
// the mean is the median over ln 2.
double KeyUpPower(const EnvelopeSums& sums, const std::vector<Stretch>& pieces) {
  std::vector<double> powers;
  for (const Stretch& s : pieces)
    for (long n = s.from; n < s.to; ++n) powers.push_back(std::norm(sums.Envelope().z[static_cast<std::size_t>(n)]));
  return powers.empty() ? 0 : MedianOf(powers) / kLn2;
}

// The gaps in a strong first dash: stretches of a few tens of
// milliseconds where its power falls to the key-up's. A dash holds its
// whole second; text breaks between its elements at least every three.
// Fading dips too, but a dash far over the noise dips to the noise only
// briefly and seldom, far less often than text's gaps come.
int CountDashGaps(const EnvelopeSums& sums, const std::vector<Stretch>& keyUp, Stretch dash) {
  const ToneEnvelope& envelope = sums.Envelope();
  const double rate = envelope.rateHz;
  const long guard = std::lround(kGuardS * rate), window = std::max(2L, std::lround(kGapWindowS * rate));
  dash.from = std::max(dash.from + guard, 0L);
  dash.to = std::min(dash.to - guard, static_cast<long>(envelope.z.size()));
  if (dash.to - dash.from < 2 * window) return 0;
  const double floor = KeyUpPower(sums, keyUp);
  std::vector<double> running(static_cast<std::size_t>(dash.to - dash.from + 1), 0);
  for (long n = dash.from; n < dash.to; ++n) {
    const auto i = static_cast<std::size_t>(n - dash.from);
    running[i + 1] = running[i] + std::norm(envelope.z[static_cast<std::size_t>(n)]);
  }
  const double mean = running.back() / static_cast<double>(dash.to - dash.from);
  if (floor <= 0 || mean < kGapTestLeast * floor) return 0;
  int gaps = 0;
  bool inGap = false;
  for (long k = 0; k + window <= dash.to - dash.from; ++k) {
    const auto a = static_cast<std::size_t>(k), b = static_cast<std::size_t>(k + window);
    const bool low = (running[b] - running[a]) / static_cast<double>(window) < kGapLevel * floor;
    if (low && !inGap) ++gaps;
    inGap = low;
  }
  return gaps;
}

}  // namespace

double ExclusiveKeyDownLlr(const EnvelopeSums& sums, const KeyingPattern& mine, long myStart,
                           const KeyingPattern& theirs, long theirStart, double floor) {
  const double rate = sums.Envelope().rateHz;
  const long guard = std::lround(kGuardS * rate);
  const long element = std::max(1L, std::lround(mine.elementMs * rate / 1000));
  // Theirs keyed down, each run widened by the key's edges, in order.
  std::vector<Stretch> taken;
  for (const auto* runs : {&theirs.callDots, &theirs.callDashes})
    for (const Stretch& s : *runs) taken.push_back({theirStart + s.from - guard, theirStart + s.to + guard});
  for (const Stretch& s : theirs.dashes) taken.push_back({theirStart + s.from - guard, theirStart + s.to + guard});
  std::sort(taken.begin(), taken.end(), [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
  std::vector<double> pieces;
  auto addPieces = [&](long from, long to) {
    from = std::max(from, sums.First());
    to = std::min(to, sums.Last());
    const long count = (to - from + element / 2) / element;
    for (long i = 0; i < count; ++i) {
      const long a = from + (to - from) * i / count, b = from + (to - from) * (i + 1) / count;
      if (!sums.CrashWithin(a, b)) pieces.push_back(sums.Coherent(a, b));
    }
  };
  auto addOutsideTheirs = [&](Stretch s) {
    long from = myStart + s.from;
    const long to = myStart + s.to;
    for (const Stretch& t : taken) {
      if (t.to <= from) continue;
      if (t.from >= to) break;
      addPieces(from, t.from);
      from = std::max(from, t.to);
    }
    addPieces(from, to);
  };
  for (const auto* runs : {&mine.callDots, &mine.callDashes})
    for (const Stretch& s : *runs) addOutsideTheirs(s);
  addOutsideTheirs(mine.dashes[0]);
  return PartLlr(ClassOf(pieces), floor);
}

CoherentFit FitCoherently(const EnvelopeSums& sums, const KeyingPattern& pattern, long start, double floor) {
  CoherentFit fit;
  if (start < sums.First() || start + pattern.dashes[0].to > sums.Last() || floor <= 0) return fit;
  std::vector<Stretch> keyDown = pattern.callDots;
  keyDown.insert(keyDown.end(), pattern.callDashes.begin(), pattern.callDashes.end());
  keyDown.push_back(pattern.dashes[0]);
  // The key-up of the same seconds: the call sign's gaps and the pause after it.
  const std::vector<Stretch> keyUp(pattern.keyUp.begin(), pattern.keyUp.end() - (kPatternDashes - 1));
  auto coherent = [&](const std::vector<Stretch>& stretches, double hz) {
    long length = 0;
    std::complex<double> sum = 0;
    for (const Stretch& s : stretches) {
      sum += sums.Sum(start + s.from, start + s.to, hz);
      length += s.Length();
    }
    return length > 0 ? std::norm(sum) / static_cast<double>(length) / floor : 0.0;
  };
  const auto steps = std::lround(kCoherentReachHz / kCoherentStepHz);
  for (long step = -steps; step <= steps; ++step) {
    const double hz = static_cast<double>(step) * kCoherentStepHz;
    const double llr = coherent(keyDown, hz);
    if (llr > fit.keyDownLlr) {
      fit.keyDownLlr = llr;
      fit.shiftHz = hz;
    }
  }
  fit.keyUpLlr = coherent(keyUp, fit.shiftHz);
  return fit;
}

EnvelopeSums::EnvelopeSums(const ToneEnvelope& envelope, double firstS, double lastS, const std::vector<int>* crashes,
                           bool crashStorm)
    : envelope_(&envelope),
      // A slot no crash hit (most) needs no look at where they hit.
      crashes_(crashes != nullptr && crashes->size() == envelope.z.size() + 1 && crashes->back() > 0 ? crashes
                                                                                                     : nullptr),
      crashStorm_(crashStorm) {
  const auto size = static_cast<long>(envelope.z.size());
  first_ = std::clamp(static_cast<long>(std::ceil(envelope.IndexOf(firstS))), 0L, size);
  last_ = std::clamp(static_cast<long>(std::floor(envelope.IndexOf(lastS))), first_, size);
  sums_.resize(envelope.z.size() + 1);
  for (std::size_t k = 0; k < envelope.z.size(); ++k) sums_[k + 1] = sums_[k] + std::complex<double>(envelope.z[k]);
  std::vector<double> chunks;
  const long chunk = std::max(1L, std::lround(kRoughChunkS * envelope.rateHz));
  for (long from = first_; from + chunk <= last_; from += chunk) chunks.push_back(Coherent(from, from + chunk));
  double median = 0;
  if (!chunks.empty()) {
    const auto middle = chunks.begin() + static_cast<std::ptrdiff_t>(chunks.size() / 2);
    std::nth_element(chunks.begin(), middle, chunks.end());
    median = *middle;
  }
  roughFloor_ = std::max(median / kLn2, kLeastEnergy);
}

double EnvelopeSums::Coherent(long from, long to) const {
  if (to <= from) return 0;
  return std::norm(sums_[static_cast<std::size_t>(to)] - sums_[static_cast<std::size_t>(from)]) /
         static_cast<double>(to - from);
}

std::complex<double> EnvelopeSums::Sum(long from, long to, double hz) const {
  if (to <= from) return 0;
  if (hz == 0) return sums_[static_cast<std::size_t>(to)] - sums_[static_cast<std::size_t>(from)];
  // The rotation counts from the envelope's start, so that stretches
  // summed apart add up as one.
  const double radians = -kTwoPi * hz / envelope_->rateHz;
  const std::complex<double> step = std::polar(1.0, radians);
  std::complex<double> rotation = std::polar(1.0, radians * static_cast<double>(from)), sum = 0;
  for (long n = from; n < to; ++n) {
    sum += Times(std::complex<double>(envelope_->z[static_cast<std::size_t>(n)]), rotation);
    rotation = Times(rotation, step);
  }
  return sum;
}

double EnvelopeSums::CoherentShifted(long from, long to, double hz) const {
  if (to <= from) return 0;
  const std::complex<double> step = std::polar(1.0, -kTwoPi * hz / envelope_->rateHz);
  std::complex<double> rotation = 1, sum = 0;
  for (long n = from; n < to; ++n) {
    sum += Times(std::complex<double>(envelope_->z[static_cast<std::size_t>(n)]), rotation);
    rotation = Times(rotation, step);
  }
  return std::norm(sum) / static_cast<double>(to - from);
}

bool EnvelopeSums::CrashWithin(long from, long to) const {
  if (crashes_ == nullptr) return false;
  const auto size = static_cast<long>(crashes_->size()) - 1;
  from = std::clamp(from, 0L, size);
  to = std::clamp(to, from, size);
  return (*crashes_)[static_cast<std::size_t>(to)] > (*crashes_)[static_cast<std::size_t>(from)];
}

std::vector<int> CrashCounts(const ToneEnvelope& reference, double firstS, double lastS) {
  const std::size_t n = reference.z.size();
  std::vector<double> powers(n);
  for (std::size_t i = 0; i < n; ++i) powers[i] = std::norm(reference.z[i]);
  const auto from = static_cast<std::size_t>(std::clamp(reference.IndexOf(firstS), 0.0, static_cast<double>(n)));
  const auto to =
      static_cast<std::size_t>(std::clamp(reference.IndexOf(lastS), static_cast<double>(from), static_cast<double>(n)));
  if (to <= from) return std::vector<int>(n + 1, 0);
  std::vector<double> sorted(powers.begin() + static_cast<std::ptrdiff_t>(from),
                             powers.begin() + static_cast<std::ptrdiff_t>(to));
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  const double limit = kCrashOverNoise * (*middle / kLn2);
  // A crash hit its neighbours too, as the envelopes' filter spreads it.
  const auto reach = static_cast<std::size_t>(std::lround(kCrashSpreadS * reference.rateHz));
  std::vector<char> hit(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (powers[i] <= limit) continue;
    for (std::size_t j = i > reach ? i - reach : 0; j <= std::min(n - 1, i + reach); ++j) hit[j] = 1;
  }
  std::vector<int> counts(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) counts[i + 1] = counts[i] + hit[i];
  return counts;
}

namespace {

// The stretches the quick measure sums, each coherently: the call sign's
// runs, and the first dash in pieces (a dash that drifts, fades fast or
// comes by spread paths still gathers its energy); or all of them in
// element-long pieces.
enum class QuickPieces { kWhole, kShort };

template <typename Visit>
void ForEachQuickStretch(const KeyingPattern& pattern, double rateHz, QuickPieces pieces, Visit visit) {
  const long piece = std::max(1L, std::lround(kShortPieceS * rateHz));
  auto cut = [&](const Stretch& s, long length) {
    for (long from = s.from; from < s.to; from += length) visit(Stretch{from, std::min(from + length, s.to)});
  };
  for (const auto* runs : {&pattern.callDots, &pattern.callDashes}) {
    for (const Stretch& s : *runs) {
      if (pieces == QuickPieces::kShort) {
        cut(s, piece);
      } else {
        visit(s);
      }
    }
  }
  cut(pattern.dashes[0], pieces == QuickPieces::kShort ? piece : std::max(1L, std::lround(kDashChunkS * rateHz)));
}

}  // namespace

double QuickMatch(const EnvelopeSums& sums, const KeyingPattern& pattern, long start) {
  if (start < sums.First() || start + pattern.dashes[0].to > sums.Last()) return 0;
  double energy = 0;
  long length = 0;
  ForEachQuickStretch(pattern, sums.Envelope().rateHz, QuickPieces::kWhole, [&](const Stretch& s) {
    energy += sums.Coherent(start + s.from, start + s.to) * static_cast<double>(s.Length());
    length += s.Length();
  });
  return energy / sums.RoughFloor() - static_cast<double>(length);
}

PlacementPattern MakePlacementPattern(const KeyingPattern& pattern, double rateHz, bool withPieces) {
  PlacementPattern p;
  p.dashEnd = pattern.dashes[0].to;
  auto lay = [&](QuickPieces pieces, std::vector<Stretch>& into, double& weight) {
    weight = 0;
    ForEachQuickStretch(pattern, rateHz, pieces, [&](const Stretch& s) {
      into.push_back(s);
      weight += static_cast<double>(s.Length()) * static_cast<double>(s.Length());
    });
    weight = std::max(weight, 1.0);
  };
  lay(QuickPieces::kWhole, p.whole, p.wholeWeight);
  if (withPieces) lay(QuickPieces::kShort, p.pieces, p.piecesWeight);
  return p;
}

double PlacementLlr(const EnvelopeSums& sums, const PlacementPattern& pattern, long start) {
  if (start < sums.First() || start + pattern.dashEnd > sums.Last()) return 0;
  auto llr = [&](const std::vector<Stretch>& stretches, double weight, bool skipCrashes) {
    double energy = 0;
    long length = 0;
    // A crash outweighs a short piece's tone many times: it says nothing of the key.
    const bool skipping = skipCrashes && sums.KnowsCrashes();
    for (const Stretch& s : stretches) {
      if (s.to <= s.from || (skipping && sums.CrashWithin(start + s.from, start + s.to))) continue;
      energy += sums.CoherentEnergy(start + s.from, start + s.to);
      length += s.Length();
    }
    const double quick = energy / sums.RoughFloor() - static_cast<double>(length);
    return quick > 0 ? quick * quick / (2 * weight) : 0.0;
  };
  const double whole = llr(pattern.whole, pattern.wholeWeight, sums.InCrashStorm());
  return pattern.pieces.empty() ? whole : std::max(whole, llr(pattern.pieces, pattern.piecesWeight, true));
}

namespace {

// The stretches of [from, to) that no crash hit, kept `guard` samples
// clear of each.
std::vector<Stretch> CleanParts(const EnvelopeSums& sums, long from, long to, long guard) {
  if (!sums.CrashWithin(from - guard, to + guard)) return {{from, to}};
  std::vector<Stretch> parts;
  for (long a = from; a < to;) {
    while (a < to && sums.CrashWithin(a - guard, a + 1 + guard)) ++a;
    long b = a;
    while (b < to && !sums.CrashWithin(b - guard, b + 1 + guard)) ++b;
    if (b > a) parts.push_back({a, b});
    a = b;
  }
  return parts;
}

}  // namespace

Evidence MeasureEvidence(const EnvelopeSums& sums, const KeyingPattern& pattern, long start, bool fineDash,
                         bool alternatives) {
  Evidence e;
  if (start < sums.First() || start + pattern.dashes[0].to > sums.Last()) return e;
  e.valid = true;
  const double rate = sums.Envelope().rateHz;
  const long guard = std::lround(kGuardS * rate);
  const long element = std::max(1L, std::lround(pattern.elementMs * rate / 1000));
  const long last = std::min(sums.Last(), start + std::lround(kTailReachS * rate));
  const long crashGuard = std::lround(kCrashTailS * rate);

  // Key-up, in pieces of about an element.
  std::vector<double> up;
  std::vector<Stretch> upPieces;
  auto addUp = [&](long from, long to) {
    from = std::max(from, sums.First());
    to = std::min(to, last);
    if (to - from < element / 2) return;
    const long pieces = std::max(1L, (to - from) / element);
    for (long i = 0; i < pieces; ++i) {
      const long a = from + (to - from) * i / pieces, b = from + (to - from) * (i + 1) / pieces;
      // A crash in the key-up stays: it only raises the floor, and what
      // hits the slot broadly and often (speech) must count against the
      // pattern.
      up.push_back(sums.Coherent(a, b));
      upPieces.push_back({a, b});
    }
  };
  for (const Stretch& s : pattern.keyUp) addUp(start + s.from + guard, start + s.to - guard);
  const std::size_t patternUp = up.size();
  addUp(start - std::lround(kLeadLookS * rate), start - guard);
  addUp(start + pattern.End() + guard, last);

  // A crash-hit run of the call sign counts as its class's median: it
  // says nothing of the key.
  std::size_t hitRuns = 0, allRuns = 0;
  auto RecoverCrashes = [&](std::vector<double>& values, const std::vector<Stretch>& stretches) {
    std::vector<double> clean;
    std::vector<char> hit(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      hit[i] = sums.CrashWithin(start + stretches[i].from, start + stretches[i].to) ? 1 : 0;
      if (hit[i] == 0) clean.push_back(values[i]);
    }
    hitRuns += values.size() - clean.size();
    allRuns += values.size();
    if (clean.size() == values.size()) return;
    const double typical = clean.empty() ? 0 : MedianOf(clean);
    for (std::size_t i = 0; i < values.size(); ++i)
      if (hit[i] != 0) values[i] = typical;
  };
  auto runs = [&](const std::vector<Stretch>& stretches) {
    std::vector<double> values;
    values.reserve(stretches.size());
    for (const Stretch& s : stretches) values.push_back(sums.Coherent(start + s.from, start + s.to));
    RecoverCrashes(values, stretches);
    return values;
  };
  auto chunks = [&](const Stretch& s) {
    std::vector<double> values;
    const long chunk = std::max(1L, std::lround(kDashChunkS * rate));
    for (long from = start + s.from; from + chunk <= std::min(start + s.to, sums.Last()); from += chunk)
      if (!sums.CrashWithin(from, from + chunk)) values.push_back(sums.Coherent(from, from + chunk));
    return values;
  };
  std::vector<double> dots = runs(pattern.callDots), callDashes = runs(pattern.callDashes);
  Cap(dots, kKeyDownCap);
  Cap(callDashes, kKeyDownCap);
  if (alternatives) {
    std::vector<double> downPieces = dots;
    for (long from = start + pattern.dashes[0].from;
         from + element <= std::min(start + pattern.dashes[0].to, sums.Last()); from += element)
      downPieces.push_back(sums.Coherent(from, from + element));
    const double keyDownLevel = MedianOf(downPieces);
    e.loudPieces =
        WithoutEcho(sums, LoudKeyUp(sums, up, upPieces, patternUp, keyDownLevel), keyDownLevel, pattern, start);
    e.loudKeyUp = static_cast<int>(e.loudPieces.size());
    e.quietKeyDown = CountQuietKeyDown(sums, pattern.callDots, start, keyDownLevel) +
                     CountQuietKeyDown(sums, pattern.callDashes, start, keyDownLevel);
    e.dashGaps = CountDashGaps(sums, upPieces, {start + pattern.dashes[0].from, start + pattern.dashes[0].to});
  }
  Cap(up, kKeyUpCap);
  const Class keyUp = ClassOf(up);
  e.floor = keyUp.Mean();

  // The later dashes, each at a level of its own, in pieces (a fading or
  // spread dash) or whole (a steady one, whose place the whole sum pins).
  std::vector<Class> laterChunked, laterWhole;
  for (std::size_t d = 1; d < pattern.dashes.size(); ++d) {
    const Stretch dash = pattern.dashes[d];
    if (start + dash.to > sums.Last()) break;
    std::vector<double> values = chunks(dash);
    Cap(values, kKeyDownCap);
    laterChunked.push_back(ClassOf(values));
    laterWhole.push_back({sums.Coherent(start + dash.from, start + dash.to), 1});
  }
  std::vector<double> firstChunks = chunks(pattern.dashes[0]);
  Cap(firstChunks, kKeyDownCap);
  const Stretch first = pattern.dashes[0];
  // The first dash summed whole, less its crash-hit stretches (as the
  // key-up is taken without its own).
  const long chunk = std::max(1L, std::lround(kDashChunkS * rate));
  std::size_t hitChunks = 0, firstChunkCount = 0;
  for (long from = start + first.from; from < start + first.to; from += chunk, ++firstChunkCount)
    if (sums.CrashWithin(from, std::min(from + chunk, start + first.to))) ++hitChunks;
  const std::vector<Stretch> clean = CleanParts(sums, start + first.from, start + first.to, crashGuard);
  // What hits the slot broadly and often (speech, a storm of crashes)
  // leaves too little of the key to tell.
  if (3 * (hitRuns + hitChunks) > 2 * (allRuns + firstChunkCount)) {
    e.valid = false;
    return e;
  }
  auto wholeDash = [&](double hz) {
    long length = 0;
    for (const Stretch& c : clean) length += c.Length();
    if (length == 0) return 0.0;
    std::complex<double> sum = 0;
    for (const Stretch& c : clean) sum += sums.Sum(c.from, c.to, hz);
    return std::norm(sum) / static_cast<double>(length);
  };
  double coherent = wholeDash(0);
  if (fineDash) {
    for (const double hz : kFineDashShiftsHz) {
      if (hz == 0) continue;
      const double shifted = wholeDash(hz);
      if (shifted > coherent) {
        coherent = shifted;
        e.dashShiftHz = hz;
      }
    }
  }
  // The first dash in element-long pieces, beside the dots: both the 100-W level.
  std::vector<double> dashPieces;
  for (long from = start + first.from; from + element <= std::min(start + first.to, sums.Last()); from += element)
    dashPieces.push_back(sums.Coherent(from, from + element));
  std::vector<double> down = dots;
  down.insert(down.end(), dashPieces.begin(), dashPieces.end());
  Cap(down, kKeyDownCap);
  if (alternatives) {
    e.dashBroken = BrokenOverSteady(dashPieces, keyUp.Mean());
    e.overRandomKeying = OverRandomKeying(down, up);
  }
  const Class dotClass = ClassOf(dots), dashClass = ClassOf(callDashes);
  const Class chunked = ClassOf(firstChunks), whole{coherent, 1};
  std::vector<Class> keyDown = {dotClass, dashClass, chunked};
  keyDown.insert(keyDown.end(), laterChunked.begin(), laterChunked.end());
  const double withChunks = ContrastLlr(keyDown, keyUp);
  keyDown = {dotClass, dashClass, whole};
  keyDown.insert(keyDown.end(), laterWhole.begin(), laterWhole.end());
  const double withWhole = ContrastLlr(keyDown, keyUp);
  // The call sign and the first dash are both keyed at 100 W: one level
  // for all their runs, each summed whole, gathers the most from a weak
  // steady beacon; the later dashes then each at a level of its own.
  std::vector<Run> together;
  for (std::size_t i = 0; i < dots.size(); ++i)
    together.push_back({dots[i] / e.floor, static_cast<double>(pattern.callDots[i].Length())});
  for (std::size_t i = 0; i < callDashes.size(); ++i)
    together.push_back({callDashes[i] / e.floor, static_cast<double>(pattern.callDashes[i].Length())});
  together.push_back({coherent / e.floor, static_cast<double>(first.Length())});
  double withOneLevel = SharedLevelLlr(together);
  e.llr = std::max({withChunks, withWhole, withOneLevel});
  e.callLlr = PartLlr(dotClass, e.floor) + PartLlr(dashClass, e.floor);
  e.dashLlr = std::max(PartLlr(chunked, e.floor), PartLlr(whole, e.floor));
  return e;
}

}  // namespace velmaris
