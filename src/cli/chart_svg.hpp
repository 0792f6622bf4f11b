#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "cli/chart_log.hpp"

namespace velmaris {

// The fixed colour scale of the chart: the 100-W dash's SNR (dB in
// 2500 Hz) from kChartLowestDb, dark violet, to kChartHighestDb, yellow;
// beyond them, the end's colour.
inline constexpr double kChartLowestDb = -20.0;
inline constexpr double kChartHighestDb = 30.0;

// The colour of `db` on that scale, as #rrggbb.
std::string SnrColour(double db);

// Text for an SVG document: printable ASCII only, with XML's five escaped.
std::string SvgText(std::string_view text);

// Writes the chart of `log` as one SVG document: a panel for each band the
// log holds, a row for each beacon in the list's order, a column for each
// three-minute cycle of the window. Plain ASCII throughout.
void WriteChartSvg(const ListenLog& log, std::ostream& out);

}  // namespace velmaris
