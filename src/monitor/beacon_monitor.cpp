#include "monitor/beacon_monitor.hpp"

#include <array>
#include <string>
#include <string_view>

#include "data/bands.hpp"
#include "monitor/clock_nudge.hpp"
#include "screen_base/beacon_label.hpp"
#include "screen_base/colour_pairs.hpp"
#include "screen_base/shared_texts.hpp"

namespace velmaris {

namespace {

// --- Colours -------------------------------------------------------------------
constexpr ColourPair kBackdrop = kBrightWhiteOnBlue;  // the clear on entry, the prompt
constexpr ColourPair kRedBand = kBrightWhiteOnRed;    // header rows, band label, title line
constexpr ColourPair kHeaderTitle = kYellowOnRed;
constexpr ColourPair kPointer = kGreenOnBlue;  // the ">" before the on-air line, the list
constexpr ColourPair kRemark = kYellowOnBlue;
constexpr ColourPair kLegend = kLightGreenOnBlue;
constexpr ColourPair kLive = kLightGreyOnBlue;  // on-air line, cycle minute, markers

// --- Fixed texts ------------------------------------------------------------
constexpr std::string_view kHeaderTitleText = "  VELMARIS. Current transmitting beacon at ";
constexpr std::string_view kTitle = "Beacon time slot monitor for NCDXF/IARU beacons.";
constexpr std::string_view kCredit = " VELMARIS: 73 and good DX to you";
constexpr std::string_view kRemarkText =
    " Remark:  Callsign and 1. dash 100 W, 2. dash 10 W, 3. dash 1 W, 4. dash 0.1 W";
constexpr std::string_view kBandLegend = "1 = 14 Mhz,  2 = 18 MHz,  3 = 21 Mhz,  4 = 24 MHz,  5 = 28 MHz";
constexpr std::string_view kOtherLegend = "+ = plus 1 sec,           - = minus 1 sec.          0 = Back to Menu";
constexpr std::string_view kPrompt = " Your choice (1,2,3,4,5, 0, +,-) ?";
// Leads the on-air line, in front of the beacon's label.
constexpr std::string_view kOnAirText = " on air: ";
constexpr std::array<std::string_view, 3> kCycleMinuteTexts = {"Minute 1 of 3", "Minute 2 of 3", "Minute 3 of 3"};
constexpr std::size_t kBandLabelWidth = 28;

static_assert(kHeaderTitleText.size() == 43);
static_assert(kTitle.size() + kCredit.size() == 80 && kCredit.front() == ' ');
static_assert(kRemarkText.size() == 78 && kBandLegend.size() == 62 && kOtherLegend.size() == 68);
static_assert(kPrompt.size() == 34 && kOnAirText.size() == 9);

// " 14.100 MHz:", blanks to the width the label takes on row 2.
std::string BandLabel(int band) {
  std::string label = " " + std::string(FrequencyOfBand(band).name) + " MHz:";
  label.resize(kBandLabelWidth, ' ');
  return label;
}

// --- Screen positions ----------------------------------------------------------
constexpr int kTimeColumn = 1;          // row 2: a blank, then hh:mm:ss
constexpr int kHeaderTitleColumn = 10;  // row 2
constexpr int kBandLabelColumn = 53;    // row 2
constexpr int kOnAirRow = 4;
constexpr int kPointerColumn = 2;
constexpr int kOnAirColumn = 4;
constexpr int kCycleMinuteRow = 6;
constexpr int kCycleMinuteColumn = 5;
constexpr int kRemarkRow = 8;
constexpr int kTitleRow = 20;
constexpr int kBandLegendRow = 22;
constexpr int kOtherLegendRow = 23;
constexpr int kPromptRow = 25;
constexpr int kPromptColumn = 20;

// The wait that paces the loop: 5 ticks of the timer.
constexpr double kPassSeconds = 0.3;

void WriteAt(Services& io, int row, int column, std::string_view text) {
  io.MoveCursor(row, column);
  io.WriteText(text);
}

void WriteAt(Services& io, MarkerCell cell, std::string_view text) { WriteAt(io, cell.row, cell.column, text); }

void SampleClock(Services& io, MonitorState& state) {
  const std::int32_t secondOfDay = ParseTimeOfDay(io.ReadTimeOfDay());
  state.minute = secondOfDay / 60 % 60;
  state.second = secondOfDay % 60;
}

// "01:" to "18:" and the beacon's text, one column right of its marker.
void DrawListEntry(Services& io, const BeaconTable& table, int beacon) {
  const MarkerCell marker = MarkerCellOf(beacon);
  const std::string number{static_cast<char>('0' + beacon / 10), static_cast<char>('0' + beacon % 10), ':'};
  WriteAt(io, marker.row, marker.column + 1, number);
  io.WriteText(LabelText(table.Beacon(beacon)));
}

// Rows 1 to 3: the red band with the time read now, the title and the
// label of the selected band.
void DrawHeader(Services& io, Band band) {
  UseColours(io, kRedBand);
  WriteAt(io, 1, 1, kBlankRow);
  WriteAt(io, 2, kTimeColumn, " ");
  io.WriteText(io.ReadTimeOfDay());
  UseColours(io, kHeaderTitle);
  WriteAt(io, 2, kHeaderTitleColumn, kHeaderTitleText);
  UseColours(io, kRedBand);
  WriteAt(io, 2, kBandLabelColumn, BandLabel(band));
  WriteAt(io, 3, 1, kBlankRow);
}

// Row 4 names the beacon only while it is active on the band; the slot is
// its turn all the same, so the marker below follows it either way.
void DrawOnAirLine(Services& io, const BeaconRecord& record, Band band) {
  WriteAt(io, kOnAirRow, kOnAirColumn, kEraseBlanks);
  if (!IsActiveOnBand(record, band)) return;
  WriteAt(io, kOnAirRow, kOnAirColumn, kOnAirText);
  io.WriteText(LabelText(record));
}

// From one pass to the next the marker moves on by one beacon at most, so
// blanking the predecessor's cell is all a steady pass writes. When more
// than one slot went by (the program was stopped, the computer slept, the
// clock was stepped or moved back), the cell marked last is blanked too:
// the list never shows two markers.
void DrawMarker(Services& io, int beacon, MonitorState& state) {
  WriteAt(io, MarkerCellOf(beacon), ">");
  const int predecessor = PreviousBeacon(beacon);
  WriteAt(io, MarkerCellOf(predecessor), " ");
  if (state.markedBeacon != 0 && state.markedBeacon != beacon && state.markedBeacon != predecessor) {
    WriteAt(io, MarkerCellOf(state.markedBeacon), " ");
  }
  state.markedBeacon = beacon;
}

int BandOfKey(const std::string& key) {
  if (key.size() == 1 && key[0] >= '1' && key[0] <= '0' + kBandCount) return key[0] - '0';
  return 0;
}

MonitorPass HandleKey(Services& io, const std::string& key, MonitorState& state) {
  if (key == "0" || key == "o" || key == "O") return MonitorPass::kLeave;
  if (const int band = BandOfKey(key); band != 0) {
    state.band = band;
    io.TuneReceiver(band);
    EraseAllMarkers(io);
    state.markedBeacon = 0;
  } else if (key == "+") {
    NudgeClock(io, +1);
  } else if (key == "-") {
    NudgeClock(io, -1);
  }
  return MonitorPass::kStay;
}

}  // namespace

MarkerCell MarkerCellOf(int beacon) {
  constexpr int kFirstRow = 10;
  constexpr int kPerColumn = 9;
  return MarkerCell{kFirstRow + (beacon - 1) % kPerColumn, beacon <= kPerColumn ? 1 : 41};
}

void EraseAllMarkers(Services& io) {
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) WriteAt(io, MarkerCellOf(beacon), " ");
}

void DrawMonitorFrame(ProgramContext& program, const BeaconTable& table, MonitorState& state) {
  Services& io = program.io;
  UseColours(io, kBackdrop);
  io.ClearScreen();
  state.band = 1;
  state.markedBeacon = 0;
  UseColours(io, kRedBand);
  WriteAt(io, kTitleRow, 1, kTitle);
  io.WriteText(kCredit);
  UseColours(io, kPointer);
  WriteAt(io, kOnAirRow, kPointerColumn, ">");
  UseColours(io, kRemark);
  WriteAt(io, kRemarkRow, 1, kRemarkText);
  UseColours(io, kLegend);
  WriteAt(io, kBandLegendRow, 1, kBandLegend);
  WriteAt(io, kOtherLegendRow, 1, kOtherLegend);
  UseColours(io, kPointer);
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) DrawListEntry(io, table, beacon);
}

MonitorPass RefreshMonitor(ProgramContext& program, const BeaconTable& table, MonitorState& state) {
  Services& io = program.io;
  UseColours(io, kBackdrop);
  WriteAt(io, kPromptRow, kPromptColumn, kPrompt);
  UseColours(io, kLive);
  SampleClock(io, state);
  io.WaitSeconds(kPassSeconds);

  const CycleMinute cycleMinute = CycleMinuteOf(state.minute);
  const int beacon = BeaconOnAir(SlotIndexOf(state.minute, state.second), state.band);

  DrawHeader(io, state.band);
  UseColours(io, kLive);
  DrawOnAirLine(io, table.Beacon(beacon), state.band);
  WriteAt(io, kCycleMinuteRow, kCycleMinuteColumn, kCycleMinuteTexts[static_cast<std::size_t>(cycleMinute - 1)]);
  DrawMarker(io, beacon, state);

  return HandleKey(io, io.PollKey(), state);
}

void RunBeaconMonitor(ProgramContext& program, const BeaconTable& table) {
  MonitorState state;
  DrawMonitorFrame(program, table, state);
  program.io.TuneReceiver(state.band);
  while (RefreshMonitor(program, table, state) == MonitorPass::kStay) {
  }
}

}  // namespace velmaris
