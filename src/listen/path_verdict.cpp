/*
 * Decides which way round the Earth a signal came by comparing its corrected delay with the light
 * time of each way.
 */
#include "listen/path_verdict.hpp"

#include <cmath>
#include <numbers>

namespace velmaris {
namespace {

constexpr double kLightKmPerMs = 299.792458;
constexpr double kEarthRadiusKm = 6371.0;  // the mean radius, as the great circle's distance takes it
constexpr double kEarthCircumferenceKm = 2 * std::numbers::pi * kEarthRadiusKm;

}  // namespace

PathTimes SkyPathTimes(GeoPoint listener, GeoPoint beacon) {
  const double shortKm = GreatCircleKm(listener, beacon);
  // For 5000 km the long way is some 35030 km, which gives about 17 and 121 ms.
  const double longKm = kEarthCircumferenceKm - shortKm;
  return {shortKm * kSkyPathStretch / kLightKmPerMs, longKm * kSkyPathStretch / kLightKmPerMs};
}

PathVerdict JudgePath(GeoPoint listener, GeoPoint beacon, double delayMs, double clockOffsetMs, double latencyMs) {
  const PathTimes times = SkyPathTimes(listener, beacon);
  // Tested before the delay is looked at: at 19000 km the times differ by about 7 ms, so no delay
  // gives a verdict.
  if (times.longMs - times.shortMs < kPathUndecidedMs) return PathVerdict::kUndecided;
  const double travelMs = delayMs - clockOffsetMs - latencyMs;
  // The verdict turns at the midpoint, about 69 ms for 17 and 121; a tie goes to the short path.
  return std::abs(travelMs - times.longMs) < std::abs(travelMs - times.shortMs) ? PathVerdict::kLong
                                                                                : PathVerdict::kShort;
}

std::string_view PathVerdictName(PathVerdict verdict) {
  switch (verdict) {
    case PathVerdict::kShort: return "short";
    case PathVerdict::kLong: return "long";
    case PathVerdict::kUndecided: return "undecided";
  }
  return "undecided";
}

std::optional<PathVerdict> PathVerdictNamed(std::string_view name) {
  for (const auto verdict : {PathVerdict::kShort, PathVerdict::kLong, PathVerdict::kUndecided}) {
    // Matches exactly, so an empty path column gives none.
    if (PathVerdictName(verdict) == name) return verdict;
  }
  return std::nullopt;
}

}  // namespace velmaris
