#pragma once

#include <optional>
#include <string_view>

#include "data/locator.hpp"

namespace velmaris {

// Which way round the Earth a beacon was heard, from its delay: the short
// path, the long path (the rest of the great circle, through the
// listener's antipode), or undecided where the two take so nearly the same
// time that the delay cannot tell them apart.
enum class PathVerdict { kShort, kLong, kUndecided };

// A real path goes up to the ionosphere and down again, hop by hop: some
// 3.5 % longer than the great circle on the ground.
inline constexpr double kSkyPathStretch = 1.035;
// Paths whose times differ by less than this (within about 1500 km of
// the antipode) are not told apart: a delay is read to some milliseconds.
inline constexpr double kPathUndecidedMs = 10.0;

// The time light takes by each way round, stretched by kSkyPathStretch.
struct PathTimes {
  double shortMs = 0;
  double longMs = 0;
};
PathTimes SkyPathTimes(GeoPoint listener, GeoPoint beacon);

// The verdict for a delay measured from the slot's start, less the
// clock's offset read from the air and the receiver's latency: the way
// whose time it lies nearer to.
PathVerdict JudgePath(GeoPoint listener, GeoPoint beacon, double delayMs, double clockOffsetMs, double latencyMs);

// "short", "long", "undecided": the log's `path` column; and back.
std::string_view PathVerdictName(PathVerdict verdict);
std::optional<PathVerdict> PathVerdictNamed(std::string_view name);

}  // namespace velmaris
