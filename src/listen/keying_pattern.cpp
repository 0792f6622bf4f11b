/*
 * Turns a call sign and its controller's timing into the stretches of envelope samples where the
 * key is down or up, working in milliseconds throughout.
 */
#include "listen/keying_pattern.hpp"

#include <cmath>

namespace velmaris {

KeyingPattern MakeKeyingPattern(std::string_view callSign, Controller controller, double elementMs, double rateHz) {
  const ControllerTiming timing = NominalTiming(controller);
  // Each edge is rounded from its own absolute time, so rounding errors do not add up along the
  // pattern.
  auto at = [&](double ms) { return std::lround(ms * rateHz / 1000); };
  KeyingPattern p;
  p.controller = controller;
  p.elementMs = elementMs;
  const std::vector<KeyDown> runs = CallSignKeying(callSign, elementMs);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Stretch run{at(runs[i].startMs), at(runs[i].startMs + runs[i].lengthMs)};
    (runs[i].lengthMs > 2 * elementMs ? p.callDashes : p.callDots).push_back(run);
    if (i + 1 < runs.size()) p.keyUp.push_back({run.to, at(runs[i + 1].startMs)});
  }
  const double callEndMs = CallSignElements(callSign) * elementMs;
  p.callEnd = at(callEndMs);
  const double firstDashMs = callEndMs + timing.gapAfterCallMs;
  p.keyUp.push_back({p.callEnd, at(firstDashMs)});
  for (int d = 0; d < kPatternDashes; ++d) {
    const double startMs = firstDashMs + d * timing.dashPeriodMs;
    p.dashes[static_cast<std::size_t>(d)] = {at(startMs), at(startMs + timing.dashMs)};
    // No key-up follows the last dash: FitCoherently strips exactly kPatternDashes - 1 entries
    // from the end of keyUp to drop these gaps.
    if (d + 1 < kPatternDashes) p.keyUp.push_back({at(startMs + timing.dashMs), at(startMs + timing.dashPeriodMs)});
  }
  return p;
}

}  // namespace velmaris
