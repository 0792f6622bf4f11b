#include "map/geodesy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velmaris {
namespace {

constexpr double kPi = std::numbers::pi;

// The projection's defining properties: a place's bearing from the centre
// is its direction on the map and its distance its distance from the
// middle, from anywhere, up to the antipode on the rim.
TEST(Geodesy, TheMapShowsBearingAndDistanceFromTheCentre) {
  const GeoPoint centres[] = {{52.5, 13.4}, {-33.9, 151.2}, {89.9, 0}, {-89.9, 45}, {0, 180}, {0, 0}};
  for (const GeoPoint centre : centres) {
    for (int step = 0; step < 9; ++step) {
      const double bearing = -kPi + 0.3 + 0.7 * step;
      for (const double distance : {0.01, 0.5, 1.5, 3.0, 3.1}) {
        const MapPoint at = ProjectAzimuthal(centre, PointAlong(centre, bearing, distance));
        EXPECT_NEAR(at.east, distance * std::sin(bearing), 1e-7)
            << centre.latitudeDeg << "," << centre.longitudeDeg << " bearing " << bearing << " distance " << distance;
        EXPECT_NEAR(at.north, distance * std::cos(bearing), 1e-7)
            << centre.latitudeDeg << "," << centre.longitudeDeg << " bearing " << bearing << " distance " << distance;
      }
    }
  }
}

TEST(Geodesy, BearingsAndDistancesOfKnownPlaces) {
  const struct {
    GeoPoint from, to;
    double bearingDeg, distanceDeg;
  } cases[] = {
      {{52.5, 13.4}, {90, 0}, 0, 37.5},         // the pole due north
      {{0, 0}, {0, 90}, 90, 90},                // along the equator, east
      {{0, 0}, {0, -90}, -90, 90},              // and west
      {{10, 20}, {-10, 20}, 180, 20},           // due south
      {{0, 179}, {0, -179}, 90, 2},             // east over the date line, the short way
      {{40, -74}, {-40, 106}, 0, 180},          // the antipode: every bearing, here north
      {{40, -74}, {-39.99, 106}, 0, 179.99},    // just short of it: over the north pole
      {{40, -74}, {-40.01, 106}, 180, 179.99},  // and over the south pole
  };
  for (const auto& c : cases) {
    const double distance = AngularDistance(c.from, c.to) * 180 / kPi;
    EXPECT_NEAR(distance, c.distanceDeg, 1e-6) << c.from.latitudeDeg << "," << c.from.longitudeDeg;
    if (c.distanceDeg < 180) {
      EXPECT_NEAR(InitialBearing(c.from, c.to) * 180 / kPi, c.bearingDeg, 1e-6)
          << c.from.latitudeDeg << "," << c.from.longitudeDeg;
    }
  }
}

TEST(Geodesy, APointBetweenLiesOnTheGreatCircle) {
  const GeoPoint from{60, 25}, to{-34, 18.5};
  const double whole = AngularDistance(from, to);
  for (const double fraction : {0.0, 0.25, 0.5, 1.0}) {
    const GeoPoint between = PointBetween(from, to, fraction);
    EXPECT_NEAR(AngularDistance(from, between), whole * fraction, 1e-9) << fraction;
    EXPECT_NEAR(AngularDistance(between, to), whole * (1 - fraction), 1e-9) << fraction;
  }
  // Antipodes join by no one great circle: the start stands for the way.
  const GeoPoint start = PointBetween({10, 10}, {-10, -170}, 0.5);
  EXPECT_NEAR(start.latitudeDeg, 10, 1e-9);
}

}  // namespace
}  // namespace velmaris
