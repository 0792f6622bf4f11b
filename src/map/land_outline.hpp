#pragma once

#include <cstdint>
#include <span>

namespace velmaris {

// The land the map draws: Natural Earth's 1:110 m land, kept in the
// program (tools/make_land_outline.py made it; nothing is fetched).
struct LandPoint {
  std::int16_t longitude;  // hundredths of a degree, east positive
  std::int16_t latitude;   // hundredths of a degree, north positive
};

// One ring of a polygon: `count` points of LandPoints() from `start`, the
// last joined to the first. An outer ring turns anticlockwise (east to the
// right, north up) seen from above its own middle, a hole clockwise.
struct LandRing {
  std::uint32_t start;
  std::uint32_t count;
  bool hole;
};

std::span<const LandRing> LandRings();
std::span<const LandPoint> LandPoints();

}  // namespace velmaris
