#pragma once

#include <istream>
#include <ostream>
#include <string_view>
#include <variant>

#include "chart/chart_log.hpp"

namespace velmaris {

// What --chart and --map draw from: the --listen log at `path` ("-":
// `in`) over its last `hours` hours, or the status to end with after the
// line on `err` that says why: 66 for a log that cannot be opened, 65 for
// a file that is no log or one without a slot to `what` ("chart").
// Lines that are no slot are skipped and counted on `err`.
std::variant<ListenLog, int> ReadLogToDraw(std::string_view path, int hours, std::string_view what, std::istream& in,
                                           std::ostream& err);

// velmaris --chart LOG [--hours N]: the SVG chart of the --listen log LOG
// ("-": `in`) over its last `hours` hours, on `out`. Lines that are no
// slot are skipped and counted on `err`. 66 for a log that cannot be
// opened, 65 for a file that is no log or holds no slot; nothing goes to
// `out` then.
int RunChart(std::string_view path, int hours, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace velmaris
