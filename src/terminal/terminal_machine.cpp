#include "terminal/terminal_machine.hpp"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform/timer_ticks.hpp"

namespace velmaris {

namespace {

bool FitsScreen(Terminal::Size size) { return size.columns >= kScreenColumns && size.rows >= kScreenRows; }

// Attributes reset, then the start of the line below the picture: on a
// terminal of 25 rows the picture scrolls up by one row to make it.
constexpr std::string_view kFreshLineBelowThePicture = "\x1b[0m\x1b[25;1H\r\n";
static_assert(kScreenRows == 25, "the line below the picture is reached from its last row");

}  // namespace

TerminalMachine::TerminalMachine(RigClient* rig)
    : renderer_(terminal_.Glyphs(), terminal_.Colours()),
      decoder_(terminal_.DecoderSettings()),
      clock_(WallClock::System()),
      size_(terminal_.CurrentSize()),
      rig_(rig) {}

TerminalMachine::~TerminalMachine() {
  GiveBack();
  GiveBackRig();
}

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
// terminal as it was found.
void TerminalMachine::GiveBack() {
  ShowLastPicture();
  terminal_.Restore();
}

void TerminalMachine::ShowLastPicture() {
  if (presented_ && !noticeShown_ && !terminal_.HungUp()) {
    ScreenBuffer last = screen_;
    last.cursorVisible = true;
    terminal_.Write(renderer_.Render(last));
  }
}

// The picture is left standing, and the shell's prompt comes below it
// instead of on its last row.
void TerminalMachine::EndBySignal(int signal) {
  ShowLastPicture();
  if (presented_ && !terminal_.HungUp()) terminal_.Write(kFreshLineBelowThePicture);
  terminal_.Restore();
  GiveBackRig();
  terminal_.EndBySignal(signal);
}

void TerminalMachine::GiveBackRig() {
  if (rig_ == nullptr) return;
  RigClient& rig = *std::exchange(rig_, nullptr);
  rig.FinishAndGiveBack();
  if (const auto notice = rig.EndNotice()) (void)std::fprintf(stderr, "velmaris: %s\n", notice->c_str());
}

// --- Waiting and signals ----------------------------------------------------

void TerminalMachine::Pump(std::optional<Time> until) {
  std::optional<Time> timeout;
  if (until) timeout = *until - Now();
  pollfd rig = {-1, 0, 0};
  if (rig_ != nullptr) {
    rig = rig_->Watch();
    if (const auto most = rig_->WaitLimit(); most && (!timeout || *most < *timeout)) timeout = *most;
  }
  const std::string typed = terminal_.Wait(timeout, &rig);
  if (rig_ != nullptr) rig_->Service(rig.revents);
  if (!typed.empty()) decoder_.Feed(typed, Now());
  AnswerSignals();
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
  if (signals.suspend || signals.resumed || signals.resized) {
    // The terminal may have been resized while the program was stopped,
    // when no resize reached it.
    size_ = terminal_.CurrentSize();
    renderer_.Invalidate();
    noticeShown_ = false;
    Draw();
  }
}

// --- Keyboard -----------------------------------------------------------------

std::string TerminalMachine::TakeKey() {
  Pump(Now());
  return decoder_.TakeKey(Now());
}

void TerminalMachine::SleepUntilKey() {
  while (!decoder_.HasKey(Now())) Pump(decoder_.Deadline());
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
  if (rig_ != nullptr) rig_->TuneToBand(band);
}

void TerminalMachine::Exit(int status) {
  GiveBack();
  GiveBackRig();
  std::exit(status);
}

}  // namespace velmaris
