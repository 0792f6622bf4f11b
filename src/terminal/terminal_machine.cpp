#include "terminal/terminal_machine.hpp"

#include <time.h>

#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "base/exit_status.hpp"
#include "base/program_end.hpp"
#include "platform/timer_ticks.hpp"

namespace velmaris {

namespace {

bool FitsScreen(Terminal::Size size) { return size.columns >= kScreenColumns && size.rows >= kScreenRows; }

// Attributes reset, then the start of the line below the picture: on a
// terminal of 25 rows the picture scrolls up by one row to make it.
constexpr std::string_view kFreshLineBelowThePicture = "\x1b[0m\x1b[25;1H\r\n";
static_assert(kScreenRows == 25, "the line below the picture is reached from its last row");

}  // namespace

TerminalMachine::TerminalMachine(ClockRight& clockRight, Receiver* receiver, WatchedSources* sources)
    : renderer_(terminal_.Glyphs(), terminal_.Colours()),
      decoder_(terminal_.DecoderSettings()),
      clock_(WallClock::System(clockRight)),
      size_(terminal_.CurrentSize()),
      receiver_(receiver),
      sources_(sources != nullptr ? *sources : noSources_) {}

TerminalMachine::~TerminalMachine() { GiveBack(); }

TerminalMachine::Time TerminalMachine::Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// --- Screen -------------------------------------------------------------

void TerminalMachine::Present(const ScreenBuffer& screen) {
  screen_ = screen;
  presented_ = true;
  Draw();
}

// The picture on a terminal large enough for it; else one notice of the
// size needed, standing until a resize makes room.
void TerminalMachine::Draw() {
  if (!presented_) return;
  if (!FitsScreen(size_)) {
    if (!noticeShown_) terminal_.Write(RenderSizeNotice(size_.columns, size_.rows));
    noticeShown_ = true;
    return;
  }
  if (noticeShown_) {
    noticeShown_ = false;
    renderer_.Invalidate();
  }
  const std::string bytes = renderer_.Render(screen_);
  if (!bytes.empty()) terminal_.Write(bytes);
}

// Leaves the cursor where the program last had it, shown, and the
// terminal as it was found. After a signal the picture is left standing,
// and the shell's word on the signal and its prompt come below it
// instead of on its last row; below the size notice, when it stands, on
// any ending, so that the shell does not write on the notice's last line.
void TerminalMachine::GiveBack() {
  ShowLastPicture();
  if (!terminal_.HungUp()) {
    if (noticeShown_) {
      terminal_.Write(FreshLineBelowSizeNotice(size_.columns, size_.rows));
    } else if (endedBySignal_ && presented_) {
      terminal_.Write(kFreshLineBelowThePicture);
    }
  }
  terminal_.GiveBack();
}

void TerminalMachine::ShowLastPicture() {
  if (presented_ && !noticeShown_ && !terminal_.HungUp()) {
    ScreenBuffer last = screen_;
    last.cursorVisible = true;
    terminal_.Write(renderer_.Render(last));
  }
}

void TerminalMachine::EndBySignal(int signal) {
  endedBySignal_ = true;
  throw ProgramEnd{ExitStatusForSignal(signal), {}, signal};
}

// --- Waiting and signals ----------------------------------------------------

void TerminalMachine::Pump(std::optional<Time> until) {
  std::optional<Time> timeout;
  if (until) timeout = *until - Now();
  const std::string typed = terminal_.Wait(timeout, sources_);
  if (!typed.empty()) decoder_.Feed(typed, Now());
  // Typed before a resize is seen, keys read now were typed under the notice.
  if (!FitsScreen(size_)) decoder_.DropKeys(Now());
  AnswerSignals();
  if (decoder_.TakeRedrawRequest()) Redraw();
}

void TerminalMachine::AnswerSignals() {
  const Terminal::Signals signals = terminal_.TakeSignals();
  if (signals.terminate != 0) EndBySignal(signals.terminate);
  if (signals.suspend) {
    GiveBack();  // the shell's word on the stop goes where the cursor was
    terminal_.Suspend();
  }
  if (signals.resumed) {
    // Continued after a stop that was not ours: whoever stopped the
    // program may have changed the modes and the picture.
    terminal_.TakeBack();
  }
  if (signals.suspend || signals.resumed || signals.resized) DrawAnew();
}

// The terminal may have been resized while the program was stopped, when
// no resize reached it; the size is read anew and nothing of what the
// terminal shows is assumed.
void TerminalMachine::DrawAnew() {
  size_ = terminal_.CurrentSize();
  renderer_.Invalidate();
  noticeShown_ = false;
  Draw();
}

// Ctrl-L, on every screen: whatever else wrote to the terminal (a
// background job, a message from the system), its modes are set again and
// the whole picture is drawn from the screen as last presented.
void TerminalMachine::Redraw() {
  terminal_.TakeBack();
  DrawAnew();
}

// --- Keyboard -----------------------------------------------------------------

// While the size notice stands no key waits: what is typed then would act
// on a screen the user cannot see, so it goes. Signals still end the
// program.
bool TerminalMachine::KeyWaiting() {
  if (FitsScreen(size_)) return decoder_.HasKey(Now());
  decoder_.DropKeys(Now());
  return false;
}

std::string TerminalMachine::TakeKey() {
  Pump(Now());
  return KeyWaiting() ? decoder_.TakeKey(Now()) : "";
}

void TerminalMachine::SleepUntilKey() {
  while (!KeyWaiting()) Pump(decoder_.Deadline());
}

// --- Timer and clock ------------------------------------------------------------

std::uint64_t TerminalMachine::Ticks() { return TicksAt(Now()); }

void TerminalMachine::SleepUntilTick(std::uint64_t tick) {
  const Time due = StartOfTick(tick);
  while (Now() < due) Pump(due);
}

std::int32_t TerminalMachine::RoundedSecondOfDay() { return clock_.RoundedSecondOfDay(); }

void TerminalMachine::SetTimeOfDay(std::int32_t secondOfDay) { clock_.SetTimeOfDay(secondOfDay); }

void TerminalMachine::SoundBeep() { terminal_.Write("\a"); }

void TerminalMachine::TuneReceiver(int band) {
  if (receiver_ != nullptr) receiver_->TuneToBand(band);
}

}  // namespace velmaris
