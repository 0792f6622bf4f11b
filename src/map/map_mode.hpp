#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "data/locator.hpp"

namespace velmaris {

// velmaris --map LOG... --locator LOC [--band N] [--hours N]: the SVG map
// of the paths the --listen logs ("-": `in`; a file a day, say) heard
// over the last `hours` hours of them all, centred on the listener at `listener` (`locator` as given), on
// `out`; band `band` alone, or every band the window holds. The log is
// read as --chart reads it, with its statuses (66 no log to open, 65 no
// log or no slot); nothing goes to `out` then.
int RunMap(std::span<const std::string> paths, int hours, GeoPoint listener, const std::string& locator,
           std::optional<int> band, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace velmaris
