#pragma once

// Shared by the monitor's tests: a beacon table whose texts tell the
// beacons apart, the marker cells written out, and a way to read what the
// simulated screen shows.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/beacon_table.hpp"
#include "monitor/beacon_monitor.hpp"
#include "platform/screen_buffer.hpp"
#include "platform/services.hpp"
#include "screen_base/program_context.hpp"
#include "support/simulated_machine.hpp"

namespace velmaris::testing {

// Beacon n is active on band b unless (n + b) is a multiple of 4, so every
// band has active and silent beacons. The text behind the flags names the
// beacon and runs to the full 34 characters, ending in "|".
inline std::string SampleRecord(int beacon) {
  std::string text;
  for (int band = 1; band <= 5; ++band) text += (beacon + band) % 4 == 0 ? 'n' : 'y';
  const std::string number{static_cast<char>('0' + beacon / 10), static_cast<char>('0' + beacon % 10)};
  std::string label = "CALL" + number + " country of beacon " + number;
  label.resize(33, '.');
  return text + " " + label + "|";
}

inline BeaconTable SampleTable() {
  BeaconTable table;
  for (int beacon = 1; beacon <= 18; ++beacon)
    table.records[static_cast<std::size_t>(beacon - 1)].text = SampleRecord(beacon);
  table.dataVersion = "sample table";
  return table;
}

// Marker cells of beacons 1-18: rows 10-18 of column 1, then of column 41.
struct CellAt {
  int row;
  int column;
};
inline CellAt MarkerCellOfBeacon(int beacon) { return beacon <= 9 ? CellAt{9 + beacon, 1} : CellAt{beacon, 41}; }

// The beacons whose marker cell shows ">".
inline std::set<int> MarkedBeacons(const ScreenBuffer& screen) {
  std::set<int> marked;
  for (int beacon = 1; beacon <= 18; ++beacon) {
    const CellAt cell = MarkerCellOfBeacon(beacon);
    if (screen.At(cell.row, cell.column).character == '>') marked.insert(beacon);
  }
  return marked;
}

inline std::string TextAt(const ScreenBuffer& screen, int row, int column, std::size_t length) {
  return screen.RowText(row).substr(static_cast<std::size_t>(column - 1), length);
}

// Row 4 as the monitor shows a beacon: the ">" at column 2, then " on air: "
// and the text from column 4 when the beacon is active, else blanks.
inline std::string OnAirRow(const std::string& labelOrEmpty) {
  std::string row = " > ";
  if (!labelOrEmpty.empty()) row += " on air: " + labelOrEmpty;
  row.resize(80, ' ');
  return row;
}

// A run of the monitor on the simulated machine, the table chosen by the
// test. Every presented picture can be kept for tests of what the
// listener saw from one pass to the next.
struct MonitorRun {
  SimulatedMachine sim;
  BeaconTable table = SampleTable();
  std::vector<ScreenBuffer> shown;

  void KeepEveryPicture() {
    sim.OnPresent([this](const ScreenBuffer& screen) { shown.push_back(screen); });
  }

  ScenarioResult Run(int entries = 1) {
    Services io(sim);
    ProgramContext program(io);
    return RunScenario(sim, [&] {
      for (int entry = 0; entry < entries; ++entry) RunBeaconMonitor(program, table);
    });
  }

  // The pictures with consecutive repeats of the same marker set folded,
  // leaving out those before the first marker was drawn.
  std::vector<std::set<int>> MarkerHistory() const {
    std::vector<std::set<int>> history;
    for (const ScreenBuffer& screen : shown) {
      std::set<int> marked = MarkedBeacons(screen);
      if (history.empty() && marked.empty()) continue;
      if (history.empty() || history.back() != marked) history.push_back(std::move(marked));
    }
    return history;
  }
};

}  // namespace velmaris::testing
