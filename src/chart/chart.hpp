#pragma once

#include <istream>
#include <ostream>
#include <string_view>

namespace velmaris {

// velmaris --chart LOG [--hours N]: the SVG chart of the --listen log LOG
// ("-": `in`) over its last `hours` hours, on `out`. Lines that are no
// slot are skipped and counted on `err`. 66 for a log that cannot be
// opened, 65 for a file that is no log or holds no slot; nothing goes to
// `out` then.
int RunChart(std::string_view path, int hours, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace velmaris
