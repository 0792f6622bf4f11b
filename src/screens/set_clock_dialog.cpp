#include "screens/set_clock_dialog.hpp"

#include <string>
#include <string_view>

#include "screen_base/colour_pairs.hpp"
#include "screen_base/shared_texts.hpp"
#include "screen_base/wait_for_key.hpp"

namespace velmaris {

namespace {

constexpr std::string_view kTitle = "Set system-clock";
constexpr std::string_view kTimeLabel = "current time was: ";
constexpr std::string_view kQuestion = "Change time (y)es or (n)o ?";
constexpr std::string_view kEntryPrompt = "New time (hh:mm:ss) ";
constexpr std::string_view kFormatMessage = "Time format wrong. Abort!";

constexpr std::size_t kEntryLength = 8;
constexpr double kMessageSeconds = 5;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Character `position` (from 1) of the entry, or 0 past its end.
char CharacterAt(std::string_view entry, std::size_t position) {
  return position <= entry.size() ? entry[position - 1] : '\0';
}

// The characters `first` and `first + 1` (from 1) that exist.
std::string_view Field(std::string_view entry, std::size_t first) {
  if (first > entry.size()) return {};
  return entry.substr(first - 1, 2);
}

bool InRange(double value, double highest) { return value >= 0 && value <= highest; }

}  // namespace

double FieldValue(std::string_view field) {
  std::size_t pos = 0;
  while (pos < field.size() && (field[pos] == ' ' || field[pos] == '\t' || field[pos] == '\n')) ++pos;
  double sign = 1;
  if (pos < field.size() && (field[pos] == '+' || field[pos] == '-')) {
    if (field[pos] == '-') sign = -1;
    ++pos;
  }
  double value = 0;
  while (pos < field.size() && IsDigit(field[pos])) value = value * 10 + (field[pos++] - '0');
  if (pos < field.size() && field[pos] == '.') {
    ++pos;
    double scale = 0.1;
    while (pos < field.size() && IsDigit(field[pos])) {
      value += (field[pos++] - '0') * scale;
      scale /= 10;
    }
  }
  return sign * value;
}

// Every test is made; any one that fails marks the entry wrong. The
// digit test keeps out the entries that look right but that the clock
// cannot take (a blank, a sign or a letter in a field, nothing after the
// second colon), so that a typing slip is answered by the message.
bool IsWellFormedTimeEntry(std::string_view entry) {
  bool wrong = false;
  if (entry.empty()) wrong = true;
  if (entry.size() > kEntryLength) wrong = true;
  if (CharacterAt(entry, 3) != ':') wrong = true;
  if (CharacterAt(entry, 6) != ':') wrong = true;
  for (const std::size_t position : {1u, 2u, 4u, 5u, 7u}) {
    if (!IsDigit(CharacterAt(entry, position))) wrong = true;
  }
  if (!InRange(FieldValue(Field(entry, 1)), 23)) wrong = true;
  if (!InRange(FieldValue(Field(entry, 4)), 59)) wrong = true;
  if (!InRange(FieldValue(Field(entry, 7)), 59)) wrong = true;
  return !wrong;
}

void RunSetClockDialog(ProgramContext& program) {
  Services& io = program.io;
  UseColours(io, kBrightWhiteOnBlue);
  io.ClearScreen();
  io.MoveCursor(1, 1);
  io.WriteText(kTitle);
  io.EndLine();

  UseColours(io, kLightGreyOnBlue);
  io.MoveCursor(3, 1);
  io.WriteText(kTimeLabel);
  io.WriteText(io.ReadTimeOfDay());
  io.EndLine();

  io.MoveCursor(5, 1);
  io.WriteText(kQuestion);
  WaitForKey(program);
  if (program.lastKey == "n" || program.lastKey == "N") return;

  io.MoveCursor(5, 1);
  io.WriteText(kEraseBlanks);
  io.EndLine();
  io.MoveCursor(5, 1);
  const std::string entry = io.ReadLine(kEntryPrompt);

  if (!IsWellFormedTimeEntry(entry)) {
    // Keys typed from here on stay queued for the menu.
    io.MoveCursor(7, 1);
    io.Beep();
    io.WriteText(kFormatMessage);
    io.EndLine();
    io.WaitSeconds(kMessageSeconds);
    return;
  }
  io.SetTimeOfDay(entry);
}

}  // namespace velmaris
