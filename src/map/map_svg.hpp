#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "data/beacon_table.hpp"
#include "data/locator.hpp"
#include "listen/path_verdict.hpp"

namespace velmaris {

// What one way round the Earth brought of one beacon on one band.
struct HeardWay {
  bool heard = false;
  double bestSnrDb = 0;  // of the 100-W dash; a slot heard without it counts as the scale's foot
};

// One band's beacons: for each, what each way brought. A slot without a
// verdict (an older log, or no clock read yet) counts as the short path.
struct BandPaths {
  int band = 1;                                              // 1 to 5
  std::array<std::array<HeardWay, 3>, kBeaconCount> ways{};  // [beacon - 1][PathVerdict]
};

// Everything a map shows.
struct MapPicture {
  GeoPoint listener;
  std::string locator;                          // as the listener gave it: letters and digits
  std::array<std::string, kBeaconCount> calls;  // the call signs to label, in the list's order
  std::int64_t windowStart = 0, windowEnd = 0;  // UTC seconds
  std::vector<BandPaths> bands;                 // one map each, in band order
};

// Writes the map as one SVG document: for each band an azimuthal
// equidistant map centred on the listener (rings every 5000 km, the rim
// the antipode), the land, the 18 beacons labelled, and a path to each
// beacon heard in its colour of SNR: short solid, long dashed and the long
// way round, undecided dotted. One band is one large map; more are small
// maps side by side. Plain ASCII throughout.
void WriteMapSvg(const MapPicture& picture, std::ostream& out);

}  // namespace velmaris
