#include "screens/data_base_view.hpp"

#include "data/schedule.hpp"
#include "screen_base/wait_for_key.hpp"

namespace velmaris {

namespace {

constexpr int kTimetableColumn = 54;

const char* const kTitle = "View data base: ";
const char* const kColumnHeader =
    "            12345                                    Min 14  18  21  24  28 Mhz";
const char* const kBandLegend =
    " 1=14 MHz, 2=18 MHz, 3=21 MHz, 4=24 MHz, 5=28 MHz. y=yes active, n=no inactive";
const char* const kMarkLegend = " x= + 1 minute, y= - 2 minutes";
const char* const kPrompt = " .....continue with any key ......";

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

CycleMinute CycleMinuteOfSlot(SlotIndex slot) { return slot / 6 + 1; }

}  // namespace

std::string TimetableText(int beacon) {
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
  io.SetColour(15, 1);
  io.ClearScreen();
  io.WriteText(kTitle);
  io.WriteText(table.dataVersion);
  io.EndLine();

  io.SetColour(7, 1);
  io.WriteText(kColumnHeader);
  io.EndLine();

  // Records go out whole, exactly as loaded: the view shows what the file
  // held, flags and all.
  io.SetColour(14, 1);
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    io.WriteText(BeaconLabel(beacon));
    io.WriteText(table.Beacon(beacon).text);
    io.EndLine();
  }
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    io.MoveCursor(2 + beacon, kTimetableColumn);
    io.WriteText(TimetableText(beacon));
  }

  io.MoveCursor(22, 1);
  io.SetColour(7, 1);
  io.WriteText(kBandLegend);
  io.EndLine();
  io.WriteText(kMarkLegend);
  io.EndLine();

  io.SetColour(15, 1);
  io.WriteText(kPrompt);
  WaitForKey(program);
}

}  // namespace velmaris
