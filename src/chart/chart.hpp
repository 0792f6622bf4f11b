#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

namespace velmaris {

// velmaris --chart LOG... [--hours N]: the SVG chart of the --listen logs
// (a file a day, say; "-": `in`) as one, over the last `hours` hours of
// them all, on `out`. Lines that are no slot are skipped and counted on
// `err`, for each log. 66 for a log that cannot be opened, 65 for a file
// that is no log, or logs that hold no slot; nothing goes to `out` then.
int RunChart(std::span<const std::string> paths, int hours, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace velmaris
