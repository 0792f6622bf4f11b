#pragma once

#include <ostream>

#include "chart/chart_log.hpp"

namespace velmaris {

// The fixed colour scale of the chart: the 100-W dash's SNR (dB in
// 2500 Hz) from kChartLowestDb, dark violet, to kChartHighestDb, yellow;
// beyond them, the end's colour.
inline constexpr double kChartLowestDb = -20.0;
inline constexpr double kChartHighestDb = 30.0;

// Writes the chart of `log` as one SVG document: a panel for each band the
// log holds, a row for each beacon in the list's order, a column for each
// three-minute cycle of the window. Plain ASCII throughout.
void WriteChartSvg(const ListenLog& log, std::ostream& out);

}  // namespace velmaris
