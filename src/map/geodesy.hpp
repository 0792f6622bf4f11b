#pragma once

#include "data/locator.hpp"

namespace velmaris {

// The sphere the map is drawn on: distances as angles, in radians, from 0
// to pi (the antipode).
inline constexpr double kEarthCircumferenceKm = 40'030.2;  // 2 pi times the mean radius, 6371 km

// The angle between two places seen from the Earth's centre.
double AngularDistance(GeoPoint from, GeoPoint to);

// The bearing from `from` towards `to` along the short path, in radians
// clockwise from north, -pi to pi. Undefined (0) where the two coincide.
double InitialBearing(GeoPoint from, GeoPoint to);

// The place `distance` radians from `from` along bearing `bearing`.
GeoPoint PointAlong(GeoPoint from, double bearing, double distance);

// The place `fraction` (0 to 1) of the way from `from` to `to` along the
// short path; `from` itself where the two are antipodes (no one path).
GeoPoint PointBetween(GeoPoint from, GeoPoint to, double fraction);

// An azimuthal equidistant projection centred on `centre`: a place's
// bearing from the centre is its direction on the map and its distance
// its distance from the middle, so that great circles through the centre
// are straight lines and the antipode is the rim.
struct MapPoint {
  double east = 0;   // the distance (radians) times the sine of the bearing
  double north = 0;  // and times its cosine
};
MapPoint ProjectAzimuthal(GeoPoint centre, GeoPoint place);

}  // namespace velmaris
