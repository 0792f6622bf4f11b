#pragma once

#include "data/beacon_table.hpp"
#include "data/schedule.hpp"
#include "platform/services.hpp"
#include "screen_base/program_context.hpp"

namespace velmaris {

// What the monitor keeps while it runs: the band the listener chose, the
// minute and second of the clock sample the current pass works from, and
// the beacon whose list cell was marked last (0 while none is marked).
struct MonitorState {
  Band band = 1;
  int minute = 0;
  int second = 0;
  int markedBeacon = 0;
};

// What a pass tells its loop.
enum class MonitorPass { kStay, kLeave };

// The live beacon monitor: draws its frame, then refreshes about three
// times a second until the listener presses "0", "o" or "O". Always
// starts on band 1 (14.100 MHz). The receiver is tuned to band 1 as the
// monitor opens and to the band of each band key. Leaves its last
// picture standing.
void RunBeaconMonitor(ProgramContext& program, const BeaconTable& table);

// Clears the screen and draws the parts that never change while the
// monitor runs: title line, remark, key legends and the beacon list.
// Selects band 1.
void DrawMonitorFrame(ProgramContext& program, const BeaconTable& table, MonitorState& state);

// One pass: samples the clock, waits 0.3 s, redraws the header, the
// on-air line, the cycle minute and the list marker, then handles at
// most one key.
MonitorPass RefreshMonitor(ProgramContext& program, const BeaconTable& table, MonitorState& state);

// Blanks all 18 marker cells in the current colours, left column first.
void EraseAllMarkers(Services& io);

// The cell of a beacon's marker in the list: beacons 1-9 down column 1
// from row 10, 10-18 down column 41; its number and label follow it.
struct MarkerCell {
  int row;
  int column;
  bool operator==(const MarkerCell&) const = default;
};
MarkerCell MarkerCellOf(int beacon);

}  // namespace velmaris
