#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/program_end.hpp"
#include "base/time_of_day.hpp"  // the times of day the clock services read and take
#include "platform/machine.hpp"
#include "platform/screen_buffer.hpp"

namespace velmaris {

// The console, clock and timing services every screen stands on. They
// keep the picture in a ScreenBuffer and hand it to the machine before
// anything waits, polls a key or ends, so the machine shows each batch
// of drawing as one change. A failing service raises FatalFailure; what
// the machine's calls raise passes through (see Machine).
class Services {
 public:
  explicit Services(Machine& machine) : machine_(machine) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // --- Screen -----------------------------------------------------------
  void ClearScreen();
  void SetColour(int foreground, int background);
  void MoveCursor(int row, int column);
  void WriteText(std::string_view text);
  void EndLine();

  // --- Keyboard -----------------------------------------------------------
  std::string PollKey();
  std::string ReadLine(std::string_view prompt);
  // Sleeps until a key is queued; the screen is shown first. This is the
  // pause between polls of every key wait, so that no wait spins.
  void SleepUntilKey();

  // --- Clock and timer ------------------------------------------------------
  std::string ReadTimeOfDay();
  void SetTimeOfDay(std::string_view text);
  void WaitSeconds(double seconds);
  void WaitTicks(std::int64_t ticks);
  void Beep();

  // --- Receiver ---------------------------------------------------------------
  // Tunes the receiver, if the program has one, to band `band` (1-5);
  // never waits.
  void TuneReceiver(int band);

  // Shows the screen as it stands and ends the run: raises `end`, which
  // only the caller of RunProgram catches.
  [[noreturn]] void EndProgram(ProgramEnd end);

 private:
  void Present();
  void ScrollPending();
  void PutCharacter(std::uint8_t character);
  void EraseLastCharacter();
  Cell Blank() const;

  Machine& machine_;
  ScreenBuffer screen_;
  int foreground_ = 7;
  int background_ = 0;
  bool scrollPending_ = false;
};

}  // namespace velmaris
