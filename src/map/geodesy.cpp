/*
 * Does the spherical trigonometry behind the map, taking places in degrees and working in radians.
 * Distance and bearing come from the same east and north components; the point between two places
 * feeds both into a step along the great circle, and the projection turns them into flat
 * coordinates. No state is kept between calls.
 */
#include "map/geodesy.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmaris {
namespace {

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace

double AngularDistance(GeoPoint from, GeoPoint to) {
  // atan2 of the cross and dot products keeps its digits at both ends,
  // next door and near the antipode, where acos and asin lose them.
  const double lat1 = Radians(from.latitudeDeg), lat2 = Radians(to.latitudeDeg);
  // Needs no wrapping at the date line, as only its sine and cosine are used: from 179 to -179 it
  // is -358 degrees, which acts as 2.
  const double dLon = Radians(to.longitudeDeg - from.longitudeDeg);
  const double across = std::cos(lat2) * std::sin(dLon);
  const double along = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
  const double dot = std::sin(lat1) * std::sin(lat2) + std::cos(lat1) * std::cos(lat2) * std::cos(dLon);
  return std::atan2(std::hypot(across, along), dot);
}

double InitialBearing(GeoPoint from, GeoPoint to) {
  const double lat1 = Radians(from.latitudeDeg), lat2 = Radians(to.latitudeDeg);
  const double dLon = Radians(to.longitudeDeg - from.longitudeDeg);
  const double across = std::cos(lat2) * std::sin(dLon);
  const double along = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
  // The angle atan2 gives for two zeros depends on their signs, so this case gets a plain 0.
  if (across == 0 && along == 0) return 0;
  return std::atan2(across, along);
}

GeoPoint PointAlong(GeoPoint from, double bearing, double distance) {
  const double lat1 = Radians(from.latitudeDeg), lon1 = Radians(from.longitudeDeg);
  const double sinLat = std::sin(lat1) * std::cos(distance) + std::cos(lat1) * std::sin(distance) * std::cos(bearing);
  // Rounding can carry the sine just past 1 near a pole, where asin would give NaN.
  const double lat2 = std::asin(std::clamp(sinLat, -1.0, 1.0));
  const double lon2 = lon1 + std::atan2(std::sin(bearing) * std::sin(distance) * std::cos(lat1),
                                        std::cos(distance) - std::sin(lat1) * sinLat);
  // The sum can pass the date line: 190 degrees comes back as -170.
  return {Degrees(lat2), std::remainder(Degrees(lon2), 360.0)};
}

GeoPoint PointBetween(GeoPoint from, GeoPoint to, double fraction) {
  const double distance = AngularDistance(from, to);
  if (distance == 0 || distance >= std::numbers::pi) return from;
  return PointAlong(from, InitialBearing(from, to), distance * fraction);
}

MapPoint ProjectAzimuthal(GeoPoint centre, GeoPoint place) {
  const double distance = AngularDistance(centre, place);
  const double bearing = InitialBearing(centre, place);
  // At the centre the distance is 0, so the bearing there has no effect.
  return {distance * std::sin(bearing), distance * std::cos(bearing)};
}

}  // namespace velmaris
