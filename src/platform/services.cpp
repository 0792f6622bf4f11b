#include "platform/services.hpp"

#include <algorithm>
#include <cmath>

#include "base/failure.hpp"
#include "base/time_of_day.hpp"
#include "platform/key_texts.hpp"

namespace velmaris {

namespace {

constexpr std::size_t kReadLineLimit = 255;
constexpr int kBeepTicks = 8;

// Ticks that WaitSeconds(seconds) waits: seconds x 18.2065, rounded.
std::int64_t TicksFor(double seconds) { return std::max<std::int64_t>(0, std::llround(seconds * kTicksPerSecond)); }

}  // namespace

// --- Screen -------------------------------------------------------------

Cell Services::Blank() const {
  return Cell{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
}

void Services::ClearScreen() {
  screen_.Fill(Blank());
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
  scrollPending_ = false;
}

void Services::SetColour(int foreground, int background) {
  foreground_ = foreground & 0x0F;
  background_ = background & 0x07;
}

void Services::MoveCursor(int row, int column) {
  screen_.cursorRow = std::clamp(row, 1, kScreenRows);
  screen_.cursorColumn = std::clamp(column, 1, kScreenColumns);
  scrollPending_ = false;
}

// Writing the last cell of the screen does not scroll at once: the scroll
// waits for the next character or line end, so a screen can fill row 25.
void Services::ScrollPending() {
  if (!scrollPending_) return;
  scrollPending_ = false;
  screen_.ScrollUp(Blank());
  screen_.cursorRow = kScreenRows;
  screen_.cursorColumn = 1;
}

void Services::PutCharacter(std::uint8_t character) {
  ScrollPending();
  Cell& cell = screen_.At(screen_.cursorRow, screen_.cursorColumn);
  cell = Blank();
  cell.character = character;
  if (screen_.cursorColumn < kScreenColumns) {
    ++screen_.cursorColumn;
  } else if (screen_.cursorRow < kScreenRows) {
    ++screen_.cursorRow;
    screen_.cursorColumn = 1;
  } else {
    scrollPending_ = true;
  }
}

void Services::WriteText(std::string_view text) {
  for (char c : text) PutCharacter(static_cast<std::uint8_t>(c));
}

void Services::EndLine() {
  ScrollPending();
  if (screen_.cursorRow < kScreenRows) {
    ++screen_.cursorRow;
  } else {
    screen_.ScrollUp(Blank());
  }
  screen_.cursorColumn = 1;
}

void Services::Present() { machine_.Present(screen_); }

// --- Keyboard --------------------------------------------------------------

std::string Services::PollKey() {
  Present();
  return machine_.TakeKey();
}

void Services::SleepUntilKey() {
  Present();
  machine_.SleepUntilKey();
}

// Blanks the cell before the cursor and steps back onto it. With the
// scroll pending the last character stands under the cursor itself.
void Services::EraseLastCharacter() {
  if (scrollPending_) {
    scrollPending_ = false;
  } else if (screen_.cursorColumn > 1) {
    --screen_.cursorColumn;
  } else if (screen_.cursorRow > 1) {
    --screen_.cursorRow;
    screen_.cursorColumn = kScreenColumns;
  }
  screen_.At(screen_.cursorRow, screen_.cursorColumn) = Blank();
}

std::string Services::ReadLine(std::string_view prompt) {
  WriteText(prompt);
  screen_.cursorVisible = true;
  std::string entry;
  for (;;) {
    std::string key = PollKey();
    if (key.empty()) {
      SleepUntilKey();
      continue;
    }
    if (key == keys::kEnter) break;
    if (key == keys::kBackspace || key == keys::kLeft) {
      if (!entry.empty()) {
        entry.pop_back();
        EraseLastCharacter();
      }
    } else if (key == keys::kEscape) {
      while (!entry.empty()) {
        entry.pop_back();
        EraseLastCharacter();
      }
    } else if (entry.size() < kReadLineLimit) {
      // An extended key has no character: it enters code 0.
      const char character = key.size() == 1 ? key[0] : '\0';
      entry.push_back(character);
      PutCharacter(static_cast<std::uint8_t>(character));
    }
  }
  EndLine();
  screen_.cursorVisible = false;
  return entry;
}

// --- Clock and timer ----------------------------------------------------------

std::string Services::ReadTimeOfDay() { return FormatTimeOfDay(machine_.RoundedSecondOfDay()); }

void Services::SetTimeOfDay(std::string_view text) { machine_.SetTimeOfDay(ParseTimeOfDay(text)); }

// Waits for `ticks` ticks of the timer to pass; the tick running at the
// call counts as the first, so it may be partly gone.
void Services::WaitTicks(std::int64_t ticks) {
  Present();
  const std::uint64_t target = machine_.Ticks() + static_cast<std::uint64_t>(std::max<std::int64_t>(ticks, 0));
  while (machine_.Ticks() < target) machine_.SleepUntilTick(target);
}

void Services::WaitSeconds(double seconds) { WaitTicks(TicksFor(seconds)); }

void Services::Beep() {
  Present();
  machine_.SoundBeep();
  WaitTicks(kBeepTicks);
}

void Services::TuneReceiver(int band) { machine_.TuneReceiver(band); }

void Services::EndProgram(ProgramEnd end) {
  Present();
  throw end;
}

}  // namespace velmaris
