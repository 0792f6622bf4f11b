#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "listen/beacon_keying.hpp"

namespace velmaris {

inline constexpr int kPatternDashes = 4;

// A beacon's ten seconds as stretches of envelope samples from the call
// sign's first element: what is keyed down, sorted by class (a class's
// stretches share one level), and what is keyed up.
struct Stretch {
  long from = 0;
  long to = 0;  // one past the last sample
  long Length() const { return to - from; }
};

struct KeyingPattern {
  Controller controller = Controller::kOriginal;
  double elementMs = 0;
  std::vector<Stretch> callDots, callDashes;  // the call sign's runs of one and of three elements
  std::array<Stretch, kPatternDashes> dashes;
  std::vector<Stretch> keyUp;  // the call sign's gaps, the pause after it and those between the dashes
  long callEnd = 0;            // one past the call sign's last element
  long End() const { return dashes.back().to; }
};

// `callSign`'s pattern at an envelope rate of `rateHz`.
KeyingPattern MakeKeyingPattern(std::string_view callSign, Controller controller, double elementMs, double rateHz);

}  // namespace velmaris
