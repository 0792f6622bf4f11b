#pragma once

#include <string_view>

#include "listen/pattern_search.hpp"

namespace velmaris {

// Where a steady beacon's call sign and first dash lie, placed as one
// coherent stretch. The search that finds the beacon sums each run on its
// own, and at a weak beacon's level each run barely stands over the noise:
// the call sign slides an element or two, takes the other controller, or
// stretches its elements by a fraction of a millisecond, and its start
// moves with them. Summed coherently, the call sign and the first dash
// stand tens of times over the noise as one, and only the true placement
// gathers all of them. The runs' edges are placed between samples too, so
// the start is found to a fraction of a sample.

struct CoherentPlacement {
  bool found = false;  // steady enough to be placed so; otherwise keep the search's placement
  Controller controller = Controller::kOriginal;
  double elementMs = kNominalElementMs;
  double start = 0;  // envelope sample of the call sign's first element, between samples too
  double llr = 0;    // the coherent sum's likelihood ratio against noise of the fit's floor
};

// Searches around `fit` (either controller, element lengths near its own,
// starts a few elements either side), at the pitch `shiftHz` off the
// envelope's where the fit's call sign and first dash sum best.
CoherentPlacement PlaceCoherently(const EnvelopeSums& sums, std::string_view callSign, const PatternFit& fit,
                                  double shiftHz);

}  // namespace velmaris
