#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "chart/chart_log.hpp"

namespace velmaris {

// What --chart and --map draw from: the --listen logs at `paths` ("-":
// `in`; a file a day, say) read as one, over the last `hours` hours of
// them all, or the status to end with after the line on `err` that says
// why: 66 for a log that cannot be opened, 65 for a file that is no log
// or logs without a slot to `what` ("chart"). Lines that are no slot are
// skipped and counted on `err`, for each log.
std::variant<ListenLog, int> ReadLogsToDraw(std::span<const std::string> paths, int hours, std::string_view what,
                                            std::istream& in, std::ostream& err);

// velmaris --chart LOG... [--hours N]: the SVG chart of the --listen logs
// as ReadLogsToDraw reads them, on `out`; nothing goes to `out` when they
// cannot be read.
int RunChart(std::span<const std::string> paths, int hours, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace velmaris
