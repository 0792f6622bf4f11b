#pragma once

#include <optional>
#include <string>

#include "chart/chart_log.hpp"
#include "data/locator.hpp"
#include "map/map_svg.hpp"

namespace velmaris {

// What the map draws of a log read: the listener at `locator`, and each
// beacon's best SNR by each way round, on band `band` alone or on every
// band the log's window holds.
MapPicture MapOfLog(const ListenLog& log, GeoPoint listener, const std::string& locator, std::optional<int> band);

}  // namespace velmaris
