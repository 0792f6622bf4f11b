/*
 * Draws one screen that sets each beacon's loaded record beside a timetable worked out from its
 * slots. The records are written first, top to bottom, and the timetables are then placed on the
 * same rows by cursor position. The legends and the prompt follow below, and the view ends in
 * WaitForKey, which leaves the key in program.lastKey.
 */
#include "screens/data_base_view.hpp"

#include <string_view>

#include "data/schedule.hpp"
#include "screen_base/colour_pairs.hpp"
#include "screen_base/wait_for_key.hpp"

namespace velmaris {

namespace {

constexpr int kTimetableColumn = 54;

constexpr std::string_view kTitle = "View data base: ";
constexpr std::string_view kColumnHeader =
    "            12345                                    Min 14  18  21  24  28 Mhz";
constexpr std::string_view kBandLegend =
    " 1=14 MHz, 2=18 MHz, 3=21 MHz, 4=24 MHz, 5=28 MHz. y=yes active, n=no inactive";
constexpr std::string_view kMarkLegend = " x= + 1 minute, y= - 2 minutes";
constexpr std::string_view kPrompt = " .....continue with any key ......";

// Holds for 0 to 99 only: 7 gives "07", but 100 would give ":0".
void AppendTwoDigits(std::string& text, int value) {
  text.push_back(static_cast<char>('0' + value / 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

// " Beacon 07: "
std::string BeaconLabel(int beacon) {
  std::string label = " Beacon ";
  AppendTwoDigits(label, beacon);
  label += ": ";
  return label;
}

// Slots count from 0 and last ten seconds, six to a minute: slot 17 lies in minute 17 / 6 + 1 = 3
// and begins at second 17 % 6 * 10 = 50.
CycleMinute CycleMinuteOfSlot(SlotIndex slot) { return slot / 6 + 1; }

}  // namespace

std::string TimetableText(int beacon) {
  // If the turn on band 1 is slot 16, the others are 17, 0, 1 and 2, and the text is "03  40  50
  // y00 y10 y20 sec".
  const CycleMinute minute = CycleMinuteOfSlot(SlotOfBeacon(beacon, 1));
  std::string text;
  AppendTwoDigits(text, minute);
  for (Band band = 1; band <= kBandCount; ++band) {
    const SlotIndex slot = SlotOfBeacon(beacon, band);
    // A beacon's five turns are consecutive slots, so a turn lies in the
    // same cycle minute, one minute later, or (past slot 17) two earlier.
    const int minutesLater = CycleMinuteOfSlot(slot) - minute;
    const char mark = minutesLater == 0 ? ' ' : minutesLater > 0 ? 'x' : 'y';
    text.push_back(' ');
    text.push_back(mark);
    AppendTwoDigits(text, slot % 6 * 10);
  }
  text += " sec";
  return text;
}

void ShowDataBase(ProgramContext& program, const BeaconTable& table) {
  Services& io = program.io;
  UseColours(io, kBrightWhiteOnBlue);
  io.ClearScreen();
  io.WriteText(kTitle);
  io.WriteText(table.dataVersion);
  io.EndLine();

  UseColours(io, kLightGreyOnBlue);
  io.WriteText(kColumnHeader);
  io.EndLine();

  // Records go out whole, exactly as loaded: the view shows what the file
  // held, flags and all.
  UseColours(io, kYellowOnBlue);
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    io.WriteText(BeaconLabel(beacon));
    io.WriteText(table.Beacon(beacon).text);
    io.EndLine();
  }
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    // Title and column header fill rows 1 and 2, so beacon 1 stands on row 3 and beacon 18 on row
    // 20.
    io.MoveCursor(2 + beacon, kTimetableColumn);
    io.WriteText(TimetableText(beacon));
  }

  io.MoveCursor(22, 1);
  UseColours(io, kLightGreyOnBlue);
  io.WriteText(kBandLegend);
  io.EndLine();
  io.WriteText(kMarkLegend);
  io.EndLine();

  UseColours(io, kBrightWhiteOnBlue);
  io.WriteText(kPrompt);
  WaitForKey(program);
}

}  // namespace velmaris
