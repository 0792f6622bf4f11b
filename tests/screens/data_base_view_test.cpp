/*
 * Checks the screen that lists the 18 beacons with their records and send times. The tests of the
 * view build a BeaconTable, let View run ShowDataBase on a simulated machine until a key ends it,
 * and compare the final screen with what ExpectedView derives from a table. Because ScreenShows
 * looks at every cell, a stray character anywhere fails the test. The timetable stands here as
 * literals, so it checks the generated one independently.
 */
#include "screens/data_base_view.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/beacon_file.hpp"
#include "platform/services.hpp"
#include "screens/screen_check.hpp"
#include "support/simulated_machine.hpp"
#include "temporary_directory.hpp"

namespace velmaris {
namespace {

using testing::ScreenShows;
using testing::TextAt;

// The digits stand in columns 13 to 17, above the five y/n letters that open a record; the band
// legend on row 22 explains them.
const char* const kHeader = "            12345                                    Min 14  18  21  24  28 Mhz";
// The marks carry a time past the minute printed at the start of a row. In beacon 3's row, minute
// 01, x00 means 02:00; in beacon 15's row, minute 03, y00 means 01:00, since the cycle starts
// again after three minutes.
const char* const kBandLegend = " 1=14 MHz, 2=18 MHz, 3=21 MHz, 4=24 MHz, 5=28 MHz. y=yes active, n=no inactive";
const char* const kMarkLegend = " x= + 1 minute, y= - 2 minutes";
const char* const kPrompt = " .....continue with any key ......";

// The published per-beacon timetable, beacons 1 to 18.
const char* const kTimetable[18] = {
    "01  00  10  20  30  40 sec", "01  10  20  30  40  50 sec", "01  20  30  40  50 x00 sec",
    "01  30  40  50 x00 x10 sec", "01  40  50 x00 x10 x20 sec", "01  50 x00 x10 x20 x30 sec",
    "02  00  10  20  30  40 sec", "02  10  20  30  40  50 sec", "02  20  30  40  50 x00 sec",
    "02  30  40  50 x00 x10 sec", "02  40  50 x00 x10 x20 sec", "02  50 x00 x10 x20 x30 sec",
    "03  00  10  20  30  40 sec", "03  10  20  30  40  50 sec", "03  20  30  40  50 y00 sec",
    "03  30  40  50 y00 y10 sec", "03  40  50 y00 y10 y20 sec", "03  50 y00 y10 y20 y30 sec",
};

// Always 12 characters for beacons 1 to 18, the number padded to two digits: 3 gives '0' + 0 and
// '0' + 3. A record therefore starts in column 13. A number above 99 would not yield digits.
std::string Label(int beacon) {
  return std::string(" Beacon ") + static_cast<char>('0' + beacon / 10) + static_cast<char>('0' + beacon % 10) + ": ";
}

// The whole view as it must stand for `table`.
std::vector<TextAt> ExpectedView(const BeaconTable& table) {
  std::vector<TextAt> texts = {
      {1, 1, "View data base: " + table.dataVersion, 15, 1},
      {2, 1, kHeader, 7, 1},
      {22, 1, kBandLegend, 7, 1},
      {23, 1, kMarkLegend, 7, 1},
      {24, 1, kPrompt, 15, 1},
  };
  for (int beacon = 1; beacon <= 18; ++beacon) {
    // Beacon 1 stands on row 3 and beacon 18 on row 20. Label and record form one text, so a
    // record of n characters ends at column 12 + n.
    texts.push_back({2 + beacon, 1, Label(beacon) + table.Beacon(beacon).text, 14, 1});
    // Beacon numbers start at 1, the array at 0. A row of 26 characters from column 54 ends at
    // column 79, inside the 80 columns.
    texts.push_back({2 + beacon, 54, kTimetable[beacon - 1], 14, 1});
  }
  return texts;
}

// Holds copies of what a test needs, because the machine and the program context end with View.
struct Viewed {
  ScenarioResult result;
  ScreenBuffer screen;
  std::string lastKey;
};

// The key comes two seconds after the start. It has to be there: a scenario whose program waits
// with no key left ends as kNoMoreKeys, not as kReturned.
Viewed View(const BeaconTable& table, const std::string& key = "x") {
  SimulatedMachine sim;
  sim.StartAt("12:04:27").Press(key, 2);
  Services io(sim);
  ProgramContext program(io);
  const ScenarioResult result = RunScenario(sim, [&] { ShowDataBase(program, table); });
  return {result, sim.Screen(), program.lastKey};
}

BeaconTable SampleTable() {
  BeaconTable table;
  table.dataVersion = "Sample beacon data 07.2026";
  table.records[0].text = "yyyyy United Nations (New York)  4U1UN ";  // 39 characters
  table.records[1].text = "yyyyy Canada VE8AT";
  table.records[17].text = "nnnnn Venezuela YV5B";
  // Fills beacons 3 to 17, indexes 2 to 16; the first two and the last were set above.
  for (std::size_t i = 2; i < 17; ++i) table.records[i].text = "yynyy Beacon";
  return table;
}

TEST(DataBaseView, GeneratedTimetableIsThePublishedOne) {
  for (int beacon = 1; beacon <= 18; ++beacon) {
    EXPECT_EQ(TimetableText(beacon), kTimetable[beacon - 1]) << "beacon " << beacon;
  }
}

TEST(DataBaseView, ShowsVersionRecordsTimetableLegendAndPrompt) {
  const BeaconTable table = SampleTable();
  const Viewed viewed = View(table);
  EXPECT_EQ(viewed.result.ending, ScenarioResult::Ending::kReturned);
  EXPECT_TRUE(ScreenShows(viewed.screen, ExpectedView(table), 1));
  EXPECT_FALSE(viewed.screen.cursorVisible);
}

// Records are written whole: a full one ends at column 52, one blank
// column before the timetable; shorter and empty ones leave the rest blank.
TEST(DataBaseView, RecordsOfEveryLengthStandWholeBesideTheTimetable) {
  BeaconTable table = SampleTable();
  table.records[0].text = "yynyy United of nation           4U1UN12";  // 40
  table.records[1].text = "y";
  table.records[2].text = "";
  table.records[3].text = "nnnnn";
  // Guards the test's own data: the column checks below hold only for a record of exactly 40
  // characters.
  ASSERT_EQ(table.records[0].text.size(), 40u);
  const Viewed viewed = View(table);
  EXPECT_TRUE(ScreenShows(viewed.screen, ExpectedView(table), 1));
  EXPECT_EQ(viewed.screen.At(3, 52).character, '2');
  EXPECT_EQ(viewed.screen.At(3, 53).character, ' ');
  // The label's 12 characters and 41 blanks make 53, which stops just short of the timetable in
  // column 54.
  EXPECT_EQ(viewed.screen.RowText(5).substr(0, 53), " Beacon 03: " + std::string(41, ' '));
}

TEST(DataBaseView, DataVersionFromEmptyToFortyCharacters) {
  const std::string forty = "VELMARIS Data version 03.23.98 and more.";
  ASSERT_EQ(forty.size(), 40u);
  for (const std::string& version : {std::string(), forty}) {
    BeaconTable table = SampleTable();
    table.dataVersion = version;
    const Viewed viewed = View(table);
    EXPECT_TRUE(ScreenShows(viewed.screen, ExpectedView(table), 1)) << '"' << version << '"';
  }
  BeaconTable table = SampleTable();
  table.dataVersion = forty;
  const ScreenBuffer screen = View(table).screen;
  // The words before the version take 16 cells, so its 40th character stands in column 56.
  EXPECT_EQ(screen.At(1, 56).character, '.');
  EXPECT_EQ(screen.At(1, 57).character, ' ');
}

// A control byte from the file is a cell like any other; it neither moves
// the cursor nor disturbs what follows it.
TEST(DataBaseView, ControlCharactersInARecordAreOrdinaryCells) {
  BeaconTable table = SampleTable();
  // Begins like a terminal's clear-screen sequence and also holds a tab, a line end and a delete
  // character. Each of the 17 bytes must take one cell.
  table.records[4].text = std::string("yy\x1b[2Jy\ty\r\n\x01 end\x7f", 17);
  // The length is given because the zero byte would otherwise end the string after the v.
  table.dataVersion = std::string("v\0x", 3);
  const Viewed viewed = View(table);
  EXPECT_TRUE(ScreenShows(viewed.screen, ExpectedView(table), 1));
  // Beacon 5 stands on row 7; after the 12 label cells and two letters the escape byte is in
  // column 15.
  EXPECT_EQ(viewed.screen.At(7, 15).character, 0x1b);
}

TEST(DataBaseView, AnyKeyReturnsAndIsLeftForTheMenu) {
  const BeaconTable table = SampleTable();
  for (const std::string& key : {std::string("v"), std::string(keys::kEnter), std::string(keys::kEscape),
                                 std::string(keys::kF1), std::string(keys::kUp), std::string("0")}) {
    const Viewed viewed = View(table, key);
    EXPECT_EQ(viewed.result.ending, ScenarioResult::Ending::kReturned);
    EXPECT_EQ(viewed.lastKey, key);
  }
}

// The timetable does not depend on the records: a beacon with every flag
// off, or no record at all, still has its row.
TEST(DataBaseView, TimetableStandsWhateverTheRecordsHold) {
  BeaconTable table;
  const ScreenBuffer screen = View(table).screen;
  EXPECT_TRUE(ScreenShows(screen, ExpectedView(table), 1));
}

// The letters a user typed show in their cells, whether the list was
// saved in UTF-8, with or without a byte-order mark, or in code page 850.
TEST(DataBaseView, ShowsTheLettersOfAListInEitherEncoding) {
  // The literal is split because b, e and c are hex digits and would be read as part of the escape
  // before them. The same holds for pcRecord.
  const std::string utf8Record =
      "yyyyy Qu\xC3\xA9"
      "bec VE2XYZ";
  const std::string utf8Version = "K\xC3\xB6ln 11.2026";
  const std::string pcRecord =
      "yyyyy Qu\x82"
      "bec VE2XYZ";
  const std::string pcVersion = "K\x94ln 11.2026";
  const struct {
    const char* name;
    std::string start, record, version;
  } lists[] = {
      {"UTF-8", "", utf8Record, utf8Version},
      {"UTF-8 after a byte-order mark", "\xEF\xBB\xBF", utf8Record, utf8Version},
      {"code page 850", "", pcRecord, pcVersion},
  };
  for (const auto& list : lists) {
    const testing::TemporaryDirectory directory;
    std::string bytes = list.start + "\"" + list.record + "\"\r\n";
    for (int n = 2; n <= 18; ++n) bytes += "\"yyyyy Beacon\"\r\n";
    bytes += "\"" + list.version + "\"\r\n";
    // Binary mode keeps the bytes as built. The unnamed stream closes at the end of this
    // statement, so the file is complete before it is loaded.
    std::ofstream(directory.path() / "velmaris.cfg", std::ios::binary) << bytes;
    const BeaconTable table = LoadBeaconTable({directory.path()});
    const ScreenBuffer screen = View(table).screen;
    // 16 cells of heading, 12 of version and one blank make 29. A letter left as two UTF-8 bytes
    // would push the blank out of place.
    EXPECT_EQ(screen.RowText(1).substr(0, 29), "View data base: K\x94ln 11.2026 ") << list.name;
    EXPECT_EQ(screen.RowText(3).substr(0, 32),
              " Beacon 01: yyyyy Qu\x82"
              "bec VE2XYZ ")
        << list.name;
    // One letter, one cell: the rest of the row does not move.
    EXPECT_EQ(screen.At(3, 21).character, 0x82) << list.name;
    EXPECT_EQ(screen.At(3, 22).character, 'b') << list.name;
    EXPECT_EQ(screen.At(1, 18).character, 0x94) << list.name;
    // ExpectedView counts one cell per byte, so the two texts are set to their code page 850 form.
    // The expectation then does not depend on how the loaded table holds the letters.
    BeaconTable expected = table;
    expected.records[0].text = pcRecord;
    expected.dataVersion = pcVersion;
    EXPECT_TRUE(ScreenShows(screen, ExpectedView(expected), 1)) << list.name;
  }
}

}  // namespace
}  // namespace velmaris
