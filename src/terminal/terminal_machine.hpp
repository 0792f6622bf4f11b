#pragma once

#include <chrono>
#include <optional>

#include "platform/clock_right.hpp"
#include "platform/machine.hpp"
#include "platform/receiver.hpp"
#include "platform/wall_clock.hpp"
#include "platform/watched_source.hpp"
#include "terminal/key_decoder.hpp"
#include "terminal/renderer.hpp"
#include "terminal/terminal.hpp"

namespace velmaris {

// The machine on a real terminal: the screen drawn by the renderer, keys
// decoded from what the terminal sends, the 18.2 Hz timer counted on the
// monotonic clock (a step of the wall clock neither stretches nor cuts a
// wait), the time of day from the system clock. Every wait sleeps in
// poll() on the terminal and reads what is typed meanwhile, so keys stay
// queued and a lone Esc is timed right; signals are seen there too. A
// signal that ends the program ends the run from there (see Machine);
// the caller raises it again once this machine is gone. Whatever else the
// program watches (its sources) is watched in the same poll. Ctrl-L draws
// the whole screen anew. While the terminal is too small for the screen, a
// notice of the size needed stands in its place and keys are dropped.
class TerminalMachine : public Machine {
 public:
  // Takes the terminal on standard input and output; sets the system
  // clock with `clockRight` raised around the setting alone. TuneReceiver
  // goes to `receiver`, where there is one; `sources` (none: nothing) are
  // looked after in every wait. Both stay the caller's, and outlive this
  // machine.
  explicit TerminalMachine(ClockRight& clockRight, Receiver* receiver = nullptr, WatchedSources* sources = nullptr);
  // Gives it back, the picture left standing: the one place where the
  // terminal goes back at the end of a run, however the run ends.
  ~TerminalMachine() override;

  void Present(const ScreenBuffer& screen) override;
  std::string TakeKey() override;
  std::uint64_t Ticks() override;
  void SleepUntilTick(std::uint64_t tick) override;
  void SleepUntilKey() override;
  std::int32_t RoundedSecondOfDay() override;
  void SetTimeOfDay(std::int32_t secondOfDay) override;
  void SoundBeep() override;
  void TuneReceiver(int band) override;

 private:
  using Time = std::chrono::nanoseconds;  // on CLOCK_MONOTONIC

  static Time Now();
  // Sleeps until input, a signal or `until` (none: no limit), then
  // decodes what was typed and answers the signals.
  void Pump(std::optional<Time> until);
  void AnswerSignals();
  bool KeyWaiting();
  void Draw();
  void DrawAnew();
  void Redraw();
  void GiveBack();
  void ShowLastPicture();
  // Ends the run for `signal`: raises ProgramEnd.
  [[noreturn]] void EndBySignal(int signal);

  Terminal terminal_;
  Renderer renderer_;
  KeyDecoder decoder_;
  WallClock clock_;
  Terminal::Size size_;
  ScreenBuffer screen_;  // the picture last presented
  bool presented_ = false;
  bool noticeShown_ = false;  // the terminal is too small and says so
  bool endedBySignal_ = false;
  Receiver* receiver_ = nullptr;
  WatchedSources noSources_;
  WatchedSources& sources_;
};

}  // namespace velmaris
