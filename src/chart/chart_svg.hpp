#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "chart/chart_log.hpp"

namespace velmaris {

// The fixed colour scale of the chart: the 100-W dash's SNR (dB in
// 2500 Hz) from kChartLowestDb, dark violet, to kChartHighestDb, yellow;
// beyond them, the end's colour.
inline constexpr double kChartLowestDb = -20.0;
inline constexpr double kChartHighestDb = 30.0;

// The colour of `db` on that scale, as #rrggbb.
std::string SnrColour(double db);

// The scale drawn as a bar of its colours from `left` at `top`, 12 pixels
// high, with its decibels every 10 below it; the x just past its right end.
int WriteSnrScale(std::ostream& out, int left, int top);

// Text for an SVG document: printable ASCII only, with XML's five escaped.
std::string SvgText(std::string_view text);

// What SVG renderers take: about a million elements in a document (each
// slot's cell is two, its rect and its title) and a picture up to 32767
// pixels wide (a cycle's column is at least 2). A chart holds no more
// slots, and no more cycles, than these.
inline constexpr std::size_t kMostChartedSlots = 450'000;
inline constexpr std::int64_t kMostChartedCycles = 16'000;

// A window cut down to what a chart can hold.
struct ThinnedWindow {
  std::size_t slotsBefore = 0;  // what the whole window held
  std::int64_t cyclesBefore = 0;
  std::int64_t start = 0;  // the start of the window kept, seconds since 1970
};

// Drops the earliest whole cycles of `log` until it holds no more than
// kMostChartedSlots slots and kMostChartedCycles cycles, and tells what
// it dropped; nothing when all of it fits.
std::optional<ThinnedWindow> KeepWhatAChartCanHold(ListenLog& log);

// Writes the chart of `log` as one SVG document: a panel for each band the
// log holds, a row for each beacon in the list's order, a column for each
// three-minute cycle of the window. Plain ASCII throughout.
void WriteChartSvg(const ListenLog& log, std::ostream& out);

}  // namespace velmaris
