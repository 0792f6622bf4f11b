#include "monitor/beacon_monitor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "data/schedule.hpp"
#include "monitor/monitor_fixture.hpp"
#include "platform/screen_compare.hpp"
#include "platform/services.hpp"
#include "support/heap_in_use.hpp"
#include "support/simulated_machine.hpp"

namespace velmaris {
namespace {

using testing::CellAt;
using testing::HeapBytesInUse;
using testing::MarkedBeacons;
using testing::MarkerCellOfBeacon;
using testing::MonitorRun;
using testing::OnAirRow;
using testing::SameCells;
using testing::SampleRecord;
using testing::TextAt;

// Beacon 7's record is active on band 3, beacon 6's on band 1 and 2.
std::string Label(int beacon) { return SampleRecord(beacon).substr(6); }

// --- The whole frame, cell by cell ---------------------------------------------

// The picture the monitor should show, painted from its screen map.
class ExpectedScreen {
 public:
  ExpectedScreen() { screen_.Fill(Cell{' ', 15, 1}); }

  void Paint(int row, int column, std::string_view text, int foreground, int background) {
    for (char c : text) {
      screen_.At(row, column++) = Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(foreground),
                                       static_cast<std::uint8_t>(background)};
    }
  }

  const ScreenBuffer& Screen() const { return screen_; }

 private:
  ScreenBuffer screen_;
};

TEST(BeaconMonitorFrame, FirstPassShowsEveryTextColourAndPositionOfTheScreenMap) {
  MonitorRun run;
  run.sim.StartAt("12:04:27").StopAt(0.5);
  EXPECT_EQ(run.Run().ending, ScenarioResult::Ending::kStopTime);

  // Band 1 at 12:04:27: slot 8, beacon 9, active on band 1.
  ExpectedScreen expected;
  const std::string blanks80(80, ' ');
  expected.Paint(1, 1, blanks80, 15, 4);
  expected.Paint(2, 1, " 12:04:27", 15, 4);
  expected.Paint(2, 10, "  VELMARIS. Current transmitting beacon at ", 14, 4);
  expected.Paint(2, 53, " 14.100 MHz:                ", 15, 4);
  expected.Paint(3, 1, blanks80, 15, 4);
  expected.Paint(4, 2, ">", 2, 1);
  expected.Paint(4, 4, std::string(62, ' '), 7, 1);
  expected.Paint(4, 4, " on air: " + Label(9), 7, 1);
  expected.Paint(6, 5, "Minute 2 of 3", 7, 1);
  expected.Paint(8, 1, " Remark:  Callsign and 1. dash 100 W, 2. dash 10 W, 3. dash 1 W, 4. dash 0.1 W", 14, 1);
  for (int beacon = 1; beacon <= 18; ++beacon) {
    const CellAt marker = MarkerCellOfBeacon(beacon);
    const std::string number = (beacon < 10 ? "0" : "") + std::to_string(beacon) + ":";
    expected.Paint(marker.row, marker.column + 1, number + Label(beacon), 2, 1);
  }
  expected.Paint(18, 1, ">", 7, 1);  // beacon 9
  expected.Paint(17, 1, " ", 7, 1);  // beacon 8, its predecessor
  expected.Paint(20, 1, "Beacon time slot monitor for NCDXF/IARU beacons.", 15, 4);
  expected.Paint(22, 1, "1 = 14 Mhz,  2 = 18 MHz,  3 = 21 Mhz,  4 = 24 MHz,  5 = 28 MHz", 10, 1);
  expected.Paint(23, 1, "+ = plus 1 sec,           - = minus 1 sec.          0 = Back to Menu", 10, 1);
  expected.Paint(25, 20, " Your choice (1,2,3,4,5, 0, +,-) ?", 15, 1);

  // The credit text is free to word, within its frame: 32 characters in
  // 15 on 4 from column 49 to 80, starting with a blank.
  const ScreenBuffer& shown = run.sim.Screen();
  for (int column = 49; column <= 80; ++column) {
    const Cell& cell = shown.At(20, column);
    EXPECT_TRUE(cell.foreground == 15 && cell.background == 4) << "column " << column;
    EXPECT_TRUE(cell.character >= ' ' && cell.character < 127) << "column " << column;
    expected.Paint(20, column, std::string(1, static_cast<char>(cell.character)), 15, 4);
  }
  EXPECT_EQ(shown.At(20, 49).character, ' ');
  EXPECT_NE(shown.At(20, 80).character, ' ') << "the credit text should run to column 80";

  EXPECT_TRUE(SameCells(shown, expected.Screen()));
  EXPECT_FALSE(shown.cursorVisible);
}

TEST(BeaconMonitorFrame, MarkerCellsStandInTwoColumnsOfNine) {
  EXPECT_EQ(MarkerCellOf(1), (MarkerCell{10, 1}));
  EXPECT_EQ(MarkerCellOf(9), (MarkerCell{18, 1}));
  EXPECT_EQ(MarkerCellOf(10), (MarkerCell{10, 41}));
  EXPECT_EQ(MarkerCellOf(18), (MarkerCell{18, 41}));
}

// --- What one pass shows ------------------------------------------------------------

// 12:04:27 on 21.150 MHz: cycle minute 2, slot 8, beacon 7. Starting a
// little before, every reading of the first two passes is 12:04:27.
TEST(BeaconMonitor, TypicalEventShowsTheBeaconOfTheSlotOnTheChosenBand) {
  MonitorRun run;
  run.sim.StartAt("12:04:26.80").Press("3").StopAt(0.6);
  run.Run();
  const ScreenBuffer& shown = run.sim.Screen();

  EXPECT_EQ(TextAt(shown, 2, 1, 9), " 12:04:27");
  EXPECT_EQ(TextAt(shown, 2, 53, 28), " 21.150 MHz:                ");
  EXPECT_EQ(shown.RowText(4), OnAirRow(Label(7)));
  for (int column = 4; column <= 65; ++column) {
    EXPECT_TRUE(shown.At(4, column).foreground == 7 && shown.At(4, column).background == 1) << column;
  }
  EXPECT_EQ(TextAt(shown, 6, 5, 13), "Minute 2 of 3");
  EXPECT_EQ(MarkedBeacons(shown), std::set<int>{7});
  EXPECT_EQ(shown.At(16, 1), (Cell{'>', 7, 1}));
  EXPECT_EQ(shown.At(15, 1), (Cell{' ', 7, 1}));  // beacon 6 blanked
}

TEST(BeaconMonitor, InactiveBeaconLeavesTheOnAirLineBlankButStillGetsTheMarker) {
  MonitorRun run;
  run.table.records[6].text = "yynyy CALL07 silent on band 3";
  run.sim.StartAt("12:04:26.80").Press("3").StopAt(0.6);
  run.Run();
  const ScreenBuffer& shown = run.sim.Screen();

  EXPECT_EQ(shown.RowText(4), OnAirRow(""));
  for (int column = 4; column <= 65; ++column) EXPECT_EQ(shown.At(4, column), (Cell{' ', 7, 1})) << column;
  EXPECT_EQ(TextAt(shown, 2, 1, 9), " 12:04:27");
  EXPECT_EQ(TextAt(shown, 2, 53, 12), " 21.150 MHz:");
  EXPECT_EQ(TextAt(shown, 6, 5, 13), "Minute 2 of 3");
  EXPECT_EQ(MarkedBeacons(shown), std::set<int>{7});
}

// The slot comes from the reading before the wait, the header's time from
// one after it: just before a slot boundary the two disagree for a pass.
TEST(BeaconMonitor, HeaderTimeIsReadAfterTheWaitAndTheSlotBeforeIt) {
  MonitorRun run;
  run.sim.StartAt("12:04:29.40").StopAt(0.5);  // reads :29, then :30 (29.67)
  run.Run();
  const ScreenBuffer& shown = run.sim.Screen();

  EXPECT_EQ(TextAt(shown, 2, 1, 9), " 12:04:30");
  EXPECT_EQ(shown.RowText(4), OnAirRow(Label(9)));  // slot 8 still
  EXPECT_EQ(MarkedBeacons(shown), std::set<int>{9});
}

TEST(BeaconMonitor, RecordsShowTheirLast34CharactersOrAllOfAShorterOne) {
  const struct {
    std::string record;
    std::string shown;
    bool active;  // on band 1
  } cases[] = {
      {"yyyyy 4U1UN      United Nations New York", "4U1UN      United Nations New York", true},  // 40
      {"yyyyy 4U1UN      United Nations NY  ", "yyy 4U1UN      United Nations NY  ", true},      // 36
      {"yyyyy JA2IGY Nagoya.", "yyyyy JA2IGY Nagoya.", true},                                    // 20
      {"nyyyy JA2IGY Nagoya.", "nyyyy JA2IGY Nagoya.", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    MonitorRun run;
    run.table.records[8].text = c.record;  // beacon 9: on the air on band 1 at 12:04:27
    run.sim.StartAt("12:04:27").StopAt(0.5);
    run.Run();
    const ScreenBuffer& shown = run.sim.Screen();

    std::string listEntry = "09:" + c.shown;
    listEntry.resize(37, ' ');
    EXPECT_EQ(TextAt(shown, 18, 2, 37), listEntry) << '"' << c.record << '"';
    EXPECT_EQ(shown.RowText(4), OnAirRow(c.active ? c.shown : "")) << '"' << c.record << '"';
  }
}

// --- The marker from pass to pass ------------------------------------------------------

TEST(BeaconMonitor, MarkerMovesWithTheSlotAcrossTheEndsOfBothColumns) {
  const struct {
    const char* start;
    int before;
    int after;
  } cases[] = {
      {"12:05:58", 18, 1},  // slot 17 to 0: row 18 column 41 to row 10 column 1
      {"12:07:28", 9, 10},  // slot 8 to 9: row 18 column 1 to row 10 column 41
  };
  for (const auto& c : cases) {
    MonitorRun run;
    run.KeepEveryPicture();
    run.sim.StartAt(c.start).StopAt(3.0);
    run.Run();
    const std::vector<std::set<int>> history = run.MarkerHistory();
    EXPECT_EQ(history, (std::vector<std::set<int>>{{c.before}, {c.after}})) << c.start;
    const CellAt was = MarkerCellOfBeacon(c.before);
    EXPECT_EQ(run.sim.Screen().At(was.row, was.column), (Cell{' ', 7, 1})) << c.start;
  }
}

// However far the slot jumps between two passes (the program was stopped,
// the computer slept, the clock was stepped), the next pass leaves one
// marker: the current beacon's.
TEST(BeaconMonitor, AfterAJumpOfTheClockTheListShowsOneMarker) {
  const struct {
    const char* what;
    const char* before;  // band 1: beacon 9 at 12:04:27
    int markedBefore;
    const char* after;
    int markedAfter;
  } cases[] = {
      {"three slots on, as after a stop of 30 s", "12:04:27", 9, "12:04:57", 12},
      {"two slots on", "12:04:27", 9, "12:04:42", 11},
      {"two slots back, as after a clock step", "12:04:27", 9, "12:04:07", 7},
      {"one slot back, a cycle less ten seconds on", "12:04:27", 9, "12:07:17", 8},
      {"one whole cycle on: the same beacon", "12:04:27", 9, "12:07:27", 9},
      {"across midnight", "23:59:55", 18, "00:00:35", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedMachine sim;
    sim.StartAt(c.before);
    Services io(sim);
    ProgramContext program(io);
    const BeaconTable table = testing::SampleTable();
    MonitorState state;
    RunScenario(sim, [&] {
      DrawMonitorFrame(program, table, state);
      ASSERT_EQ(RefreshMonitor(program, table, state), MonitorPass::kStay);
      EXPECT_EQ(MarkedBeacons(sim.Screen()), std::set<int>{c.markedBefore});
      sim.SetTimeOfDay(ParseTimeOfDay(c.after));
      ASSERT_EQ(RefreshMonitor(program, table, state), MonitorPass::kStay);
      EXPECT_EQ(MarkedBeacons(sim.Screen()), std::set<int>{c.markedAfter});
      const CellAt was = MarkerCellOfBeacon(c.markedBefore);
      if (c.markedBefore != c.markedAfter) {
        EXPECT_EQ(sim.Screen().At(was.row, was.column), (Cell{' ', 7, 1}));
      }
    });
  }
}

// A band key blanks every marker at once; the pass after it draws the new
// label, line and marker. The key of the band in use blanks the marker
// for that one pass.
TEST(BeaconMonitor, BandKeyBlanksAllMarkersUntilTheNextPassDrawsTheNewBand) {
  const struct {
    const char* key;
    const char* label;
    int beacon;  // at 12:04:28, slot 8
  } cases[] = {{"3", " 21.150 MHz:", 7}, {"5", " 28.200 MHz:", 5}, {"1", " 14.100 MHz:", 9}};
  for (const auto& c : cases) {
    MonitorRun run;
    run.KeepEveryPicture();
    run.sim.StartAt("12:04:27").PressAt(1.0, c.key).StopAt(2.5);
    run.Run();

    // The first picture without any marker is the one right after the key.
    std::size_t blank = 1;
    while (blank < run.shown.size() && !MarkedBeacons(run.shown[blank]).empty()) ++blank;
    ASSERT_LT(blank + 1, run.shown.size()) << c.key;
    const ScreenBuffer& before = run.shown[blank - 1];
    const ScreenBuffer& erased = run.shown[blank];
    const ScreenBuffer& after = run.shown[blank + 1];

    EXPECT_EQ(MarkedBeacons(before), std::set<int>{9}) << c.key;
    EXPECT_EQ(TextAt(erased, 2, 53, 12), " 14.100 MHz:") << c.key;
    EXPECT_EQ(erased.RowText(4), OnAirRow(Label(9))) << c.key;
    for (int beacon = 1; beacon <= 18; ++beacon) {
      const CellAt cell = MarkerCellOfBeacon(beacon);
      EXPECT_EQ(erased.At(cell.row, cell.column), (Cell{' ', 7, 1})) << c.key << " beacon " << beacon;
    }
    EXPECT_EQ(TextAt(after, 2, 53, 12), c.label) << c.key;
    EXPECT_EQ(MarkedBeacons(after), std::set<int>{c.beacon}) << c.key;
    EXPECT_EQ(after.RowText(4), OnAirRow(Label(c.beacon))) << c.key;
  }
}

// --- Keys ----------------------------------------------------------------------------

TEST(BeaconMonitor, LeaveKeysReturnAtOnceDrawingNothingMore) {
  for (const char* key : {"0", "o", "O"}) {
    SimulatedMachine sim;
    sim.StartAt("12:04:27").PressAt(1.0, key).StopAt(5.0);
    Services io(sim);
    ProgramContext program(io);
    const BeaconTable table = testing::SampleTable();
    const ScenarioResult result = RunScenario(sim, [&] { RunBeaconMonitor(program, table); });
    EXPECT_EQ(result.ending, ScenarioResult::Ending::kReturned) << key;
    EXPECT_LT(sim.NowSeconds(), 1.3) << key;
    const ScreenBuffer shownAtTheKey = sim.Screen();
    EXPECT_TRUE(ShowDrawn(sim, io) == shownAtTheKey) << key << ": drew after the key was read";
  }
}

TEST(BeaconMonitor, OtherKeysAreIgnored) {
  for (const std::string& key : {std::string("6"), std::string("p"), std::string(" "), std::string("\r"),
                                 std::string(keys::kF1), keys::Extended('3'), std::string("00")}) {
    MonitorRun run;
    run.sim.StartAt("12:04:27").PressAt(0.5, key).StopAt(1.5);
    EXPECT_EQ(run.Run().ending, ScenarioResult::Ending::kStopTime);
    EXPECT_EQ(TextAt(run.sim.Screen(), 2, 53, 12), " 14.100 MHz:");
    EXPECT_EQ(MarkedBeacons(run.sim.Screen()), std::set<int>{9});
    EXPECT_TRUE(run.sim.ClockSettings().empty());
  }
}

TEST(BeaconMonitor, KeysTypedTogetherActInConsecutivePasses) {
  MonitorRun run;
  run.KeepEveryPicture();
  run.sim.StartAt("12:04:27").PressAt(1.0, "2").PressAt(1.0, "3").PressAt(1.0, "0").StopAt(5.0);
  EXPECT_EQ(run.Run().ending, ScenarioResult::Ending::kReturned);

  std::vector<std::string> labels;
  for (const ScreenBuffer& screen : run.shown) {
    const std::string label = TextAt(screen, 2, 53, 7);
    if (label != std::string(7, ' ') && (labels.empty() || labels.back() != label)) labels.push_back(label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{" 14.100", " 18.110", " 21.150"}));
  EXPECT_EQ(MarkedBeacons(run.sim.Screen()), std::set<int>{7});
}

// A held key repeats 30 times a second, far faster than the monitor takes
// keys. The keyboard queue keeps only the newest 15, so the key pressed
// after the held one is read within 15 passes of it.
TEST(BeaconMonitor, AKeyPressedAfterAHeldKeyActsWithinFiveSeconds) {
  MonitorRun run;
  run.sim.StartAt("12:04:05");
  for (int repeat = 0; repeat < 90; ++repeat) run.sim.PressAt(1.0 + repeat / 30.0, "+");
  run.sim.PressAt(4.0, "0").StopAt(60.0);
  EXPECT_EQ(run.Run().ending, ScenarioResult::Ending::kReturned);
  EXPECT_LE(run.sim.NowSeconds(), 4.0 + 5.0);
  // One nudge a pass while the key was held (3 s, 11 passes), then at
  // most the 14 "+" queued before the "0".
  EXPECT_LE(run.sim.ClockSettings().size(), 11u + 14u);
}

TEST(BeaconMonitor, EveryEntryStartsOnBandOne) {
  MonitorRun run;
  run.sim.StartAt("12:04:27").PressAt(0.5, "4").PressAt(1.5, "0").StopAt(3.0);
  EXPECT_EQ(run.Run(2).ending, ScenarioResult::Ending::kStopTime);
  EXPECT_EQ(TextAt(run.sim.Screen(), 2, 53, 12), " 14.100 MHz:");
  EXPECT_EQ(MarkedBeacons(run.sim.Screen()), std::set<int>{9});
  EXPECT_EQ(run.sim.Screen().RowText(4), OnAirRow(Label(9)));
}

// --- The receiver --------------------------------------------------------------------

// The receiver follows the band: it is tuned to band 1 as the monitor
// opens, before the first pass waits, and to the band of every band key
// in the pass that takes it, the band already shown included. No other
// key tunes it.
TEST(BeaconMonitor, TheReceiverIsTunedOnOpeningAndAtEachBandKey) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // one a pass, from 0.5 s on
    int entries;
    std::vector<int> bands;
  };
  const std::vector<Case> cases = {
      {"opening alone", {}, 1, {1}},
      {"every band key", {"2", "3", "4", "5", "1"}, 1, {1, 2, 3, 4, 5, 1}},
      {"the band shown already", {"1", "3", "3"}, 1, {1, 1, 3, 3}},
      {"keys that are no band", {"6", "+", "-", "p", std::string(keys::kF1), keys::Extended('3')}, 1, {1}},
      {"each entry opens on band 1", {"4", "0"}, 2, {1, 4, 1}},
  };
  for (const Case& c : cases) {
    MonitorRun run;
    run.sim.StartAt("12:04:27");
    for (std::size_t i = 0; i < c.keys.size(); ++i) run.sim.PressAt(0.5 + 0.4 * static_cast<double>(i), c.keys[i]);
    run.sim.StopAt(4.0);
    run.Run(c.entries);
    std::vector<int> bands;
    for (const SimulatedMachine::Tuning& tuning : run.sim.Tunings()) bands.push_back(tuning.band);
    EXPECT_EQ(bands, c.bands) << c.name;
    ASSERT_FALSE(run.sim.Tunings().empty()) << c.name;
    EXPECT_EQ(run.sim.Tunings().front().atSeconds, 0.0) << c.name;
    for (std::size_t i = 1; i < run.sim.Tunings().size() && i <= c.keys.size(); ++i) {
      // The pass that takes a key polls it at most 0.35 s after it came.
      const double keyAt = 0.5 + 0.4 * static_cast<double>(i - 1);
      EXPECT_GE(run.sim.Tunings()[i].atSeconds, keyAt) << c.name << ", key " << i;
      EXPECT_LT(run.sim.Tunings()[i].atSeconds, keyAt + 0.35) << c.name << ", key " << i;
    }
  }
}

// --- Pace ---------------------------------------------------------------------------

// Each pass sleeps five timer ticks and polls the keyboard once: the
// pictures come at the start of the wait and at the poll, 5 ticks apart.
TEST(BeaconMonitor, EachPassSleepsFiveTicksAndPollsOnce) {
  SimulatedMachine sim;
  std::vector<std::uint64_t> ticks;
  sim.StartAt("12:04:27").StopAt(10.0).OnPresent([&](const ScreenBuffer&) { ticks.push_back(sim.Ticks()); });
  Services io(sim);
  ProgramContext program(io);
  const BeaconTable table = testing::SampleTable();
  RunScenario(sim, [&] { RunBeaconMonitor(program, table); });

  // 10 s hold 182 ticks: 36 whole passes, then the wait of the 37th.
  ASSERT_EQ(ticks.size(), 2u * 36 + 1);
  for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], (i + 1) / 2 * 5) << "picture " << i;
}

// --- A day of monitoring --------------------------------------------------------------

// Checks that run at every pass of a day, so they build nothing.
bool RowShows(const ScreenBuffer& screen, int row, std::string_view text, int column = 1) {
  for (char c : text) {
    if (screen.At(row, column++).character != static_cast<std::uint8_t>(c)) return false;
  }
  return true;
}

bool MarkerOnlyAt(const ScreenBuffer& screen, int beacon) {
  for (int other = 1; other <= 18; ++other) {
    const CellAt cell = MarkerCellOfBeacon(other);
    if ((screen.At(cell.row, cell.column).character == '>') != (other == beacon)) return false;
  }
  return true;
}

// The beacon network's timetable as NCDXF publishes it: for each beacon,
// in transmitting order, the minute and second of the three-minute cycle
// at which it begins its turn on 14.100, 18.110, 21.150, 24.930 and
// 28.200 MHz.
constexpr std::string_view kPublishedTimetable[] = {
    "4U1UN  00:00 00:10 00:20 00:30 00:40", "VE8AT  00:10 00:20 00:30 00:40 00:50",
    "W6WX   00:20 00:30 00:40 00:50 01:00", "KH6RS  00:30 00:40 00:50 01:00 01:10",
    "ZL6B   00:40 00:50 01:00 01:10 01:20", "VK6RBP 00:50 01:00 01:10 01:20 01:30",
    "JA2IGY 01:00 01:10 01:20 01:30 01:40", "RR9O   01:10 01:20 01:30 01:40 01:50",
    "VR2B   01:20 01:30 01:40 01:50 02:00", "4S7B   01:30 01:40 01:50 02:00 02:10",
    "ZS6DN  01:40 01:50 02:00 02:10 02:20", "5Z4B   01:50 02:00 02:10 02:20 02:30",
    "4X6TU  02:00 02:10 02:20 02:30 02:40", "OH2B   02:10 02:20 02:30 02:40 02:50",
    "CS3B   02:20 02:30 02:40 02:50 00:00", "LU4AA  02:30 02:40 02:50 00:00 00:10",
    "OA4B   02:40 02:50 00:00 00:10 00:20", "YV5B   02:50 00:00 00:10 00:20 00:30",
};

// The published timetable read the other way round: which beacon is on
// the air on a band at a time of day. Owes nothing to the schedule's code.
class PublishedOnAir {
 public:
  PublishedOnAir() {
    for (int beacon = 1; beacon <= 18; ++beacon) {
      const std::string_view row = kPublishedTimetable[beacon - 1];
      for (int band = 1; band <= 5; ++band) {
        const std::string_view time = row.substr(7 + 6 * static_cast<std::size_t>(band - 1), 5);
        const int start = (time[0] - '0') * 600 + (time[1] - '0') * 60 + (time[3] - '0') * 10 + (time[4] - '0');
        int& slot = beaconAt_[static_cast<std::size_t>(band - 1)][static_cast<std::size_t>(start / 10)];
        EXPECT_EQ(slot, 0) << "two beacons at " << time << " on band " << band;
        slot = beacon;
      }
    }
  }

  int BeaconAt(int secondOfDay, Band band) const {
    const int inCycle = secondOfDay % 180;  // the cycle starts on the hour, and every third minute after it
    return beaconAt_[static_cast<std::size_t>(band - 1)][static_cast<std::size_t>(inCycle / 10)];
  }

 private:
  std::array<std::array<int, 18>, 5> beaconAt_{};
};

std::string HoursMinutesSeconds(int secondOfDay) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%02d:%02d:%02d", secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  return text;
}

// 24 hours on one band, checked at every pass against the published
// timetable: the clock reading at the start of the pass decides the
// on-air line and the one marker shown; the header shows the clock after
// the wait.
class DayOfMonitoring : public ::testing::TestWithParam<Band> {};

TEST_P(DayOfMonitoring, OnAirLineAndMarkerFollowTheTimetableAllDay) {
  const Band band = GetParam();
  const PublishedOnAir published;
  const BeaconTable table = testing::SampleTable();
  std::vector<std::string> onAirRows;
  for (int beacon = 1; beacon <= 18; ++beacon) {
    const bool active = (beacon + band) % 4 != 0;
    onAirRows.push_back(OnAirRow(active ? Label(beacon) : ""));
  }

  SimulatedMachine sim;
  sim.StartAt("13:00:00.37").StartWithinTick(0.6).PressAt(0.0, std::to_string(band));
  Services io(sim);
  ProgramContext program(io);
  MonitorState state;

  constexpr double kDaySeconds = 24 * 60 * 60;
  constexpr long kPassesAnHour = 13109;
  long passes = 0, failures = 0;
  // Both counts taken inside the run, where the same things are alive.
  std::size_t heapAfterAnHour = 0;
  std::size_t heapAtTheEnd = 0;
  const ScenarioResult result = RunScenario(sim, [&] {
    DrawMonitorFrame(program, table, state);
    ASSERT_EQ(RefreshMonitor(program, table, state), MonitorPass::kStay);  // takes the band key
    while (sim.NowSeconds() < kDaySeconds && failures < 5) {
      const int sampled = (sim.TimeOfDayHundredths() + 50) / 100 % 86400;
      ASSERT_EQ(RefreshMonitor(program, table, state), MonitorPass::kStay);
      ++passes;

      const int beacon = published.BeaconAt(sampled, band);
      const ScreenBuffer& screen = sim.Screen();
      const int now = (sim.TimeOfDayHundredths() + 50) / 100 % 86400;
      const bool onAirRight = RowShows(screen, 4, onAirRows[static_cast<std::size_t>(beacon - 1)]);
      const bool markerRight = MarkerOnlyAt(screen, beacon);
      const bool headerRight = RowShows(screen, 2, HoursMinutesSeconds(now), 2);
      if (!onAirRight || !markerRight || !headerRight) {
        ++failures;
        ADD_FAILURE() << "pass " << passes << " sampled " << HoursMinutesSeconds(sampled) << ", beacon " << beacon
                      << (onAirRight ? "" : ": on-air line") << (markerRight ? "" : ": marker")
                      << (headerRight ? "" : ": header time");
      }
      if (passes == kPassesAnHour) heapAfterAnHour = HeapBytesInUse();
    }
    heapAtTheEnd = HeapBytesInUse();
  });
  EXPECT_EQ(result.ending, ScenarioResult::Ending::kReturned);
  EXPECT_GT(passes, 314000);
  EXPECT_EQ(heapAtTheEnd, heapAfterAnHour) << "the heap grew while monitoring";
  EXPECT_TRUE(sim.ClockSettings().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryBand, DayOfMonitoring, ::testing::Values(1, 2, 3, 4, 5),
                         [](const ::testing::TestParamInfo<Band>& band) {
                           return "Band" + std::to_string(band.param);
                         });

}  // namespace
}  // namespace velmaris
