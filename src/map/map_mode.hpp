#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "data/locator.hpp"

namespace velmaris {

// velmaris --map LOG --locator LOC [--band N] [--hours N]: the SVG map of
// the paths the --listen log LOG ("-": `in`) heard over its last `hours`
// hours, centred on the listener at `listener` (`locator` as given), on
// `out`; band `band` alone, or every band the window holds. The log is
// read as --chart reads it, with its statuses (66 no log to open, 65 no
// log or no slot); nothing goes to `out` then.
int RunMap(std::string_view path, int hours, GeoPoint listener, const std::string& locator, std::optional<int> band,
           std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace velmaris
