#include "data/locator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmaris {
namespace {

constexpr double kEarthRadiusKm = 6371.0;     // the mean radius (IUGG)
constexpr double kLightKmPerMs = 299.792458;  // in vacuum; the ionosphere's slowing is left to the latency

// The place of `c` among `first` .. `first + count - 1`, either case.
std::optional<int> IndexIn(char c, char first, int count) {
  const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  const int index = upper - first;
  if (index < 0 || index >= count) return std::nullopt;
  return index;
}

std::optional<int> DigitOf(char c) { return IndexIn(c, '0', 10); }

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

std::optional<GeoPoint> LocatorCentre(std::string_view locator) {
  if (locator.size() != 4 && locator.size() != 6) return std::nullopt;
  const auto fieldLon = IndexIn(locator[0], 'A', 18);
  const auto fieldLat = IndexIn(locator[1], 'A', 18);
  const auto squareLon = DigitOf(locator[2]);
  const auto squareLat = DigitOf(locator[3]);
  if (!fieldLon || !fieldLat || !squareLon || !squareLat) return std::nullopt;
  // The south-west corner first, then half the smallest cell given.
  double longitude = -180.0 + 20.0 * *fieldLon + 2.0 * *squareLon;
  double latitude = -90.0 + 10.0 * *fieldLat + 1.0 * *squareLat;
  if (locator.size() == 4) return GeoPoint{latitude + 0.5, longitude + 1.0};
  const auto subLon = IndexIn(locator[4], 'A', 24);
  const auto subLat = IndexIn(locator[5], 'A', 24);
  if (!subLon || !subLat) return std::nullopt;
  longitude += (2.0 / 24.0) * (*subLon + 0.5);
  latitude += (1.0 / 24.0) * (*subLat + 0.5);
  return GeoPoint{latitude, longitude};
}

double GreatCircleKm(GeoPoint from, GeoPoint to) {
  // The haversine form: exact on the sphere, and well conditioned for
  // short distances, where the cosine form loses its digits.
  const double dLat = Radians(to.latitudeDeg - from.latitudeDeg);
  const double dLon = Radians(to.longitudeDeg - from.longitudeDeg);
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(Radians(from.latitudeDeg)) *
                                                                 std::cos(Radians(to.latitudeDeg)) *
                                                                 std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2.0 * kEarthRadiusKm * std::asin(std::sqrt(std::min(1.0, a)));
}

double ShortPathDelayMs(GeoPoint from, GeoPoint to) { return GreatCircleKm(from, to) / kLightKmPerMs; }

}  // namespace velmaris
