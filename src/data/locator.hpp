#pragma once

#include <optional>
#include <string_view>

namespace velmaris {

// A place on the Earth, in degrees: north and east positive.
struct GeoPoint {
  double latitudeDeg = 0;
  double longitudeDeg = 0;
};

// The centre of a Maidenhead locator of 4 characters ("FN30", a square of
// 2 by 1 degrees) or 6 ("FN30as", a subsquare of 5 by 2.5 minutes): field
// letters A-R, square digits, subsquare letters A-X, in either case.
// Anything else is none.
std::optional<GeoPoint> LocatorCentre(std::string_view locator);

// The great-circle distance on a sphere of the Earth's mean radius: the
// short path. Its error against the ellipsoid, under 0.5 %, is below a
// tenth of a millisecond of delay on any path.
double GreatCircleKm(GeoPoint from, GeoPoint to);

// How long light takes along the short path, in milliseconds.
double ShortPathDelayMs(GeoPoint from, GeoPoint to);

}  // namespace velmaris
