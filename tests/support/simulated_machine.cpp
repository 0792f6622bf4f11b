#include "support/simulated_machine.hpp"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "base/exit_status.hpp"
#include "base/failure.hpp"
#include "platform/services.hpp"
#include "platform/timer_ticks.hpp"

namespace velmaris {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 24LL * 60 * 60 * kMicrosPerSecond;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosPerMicro = 1'000;

std::int64_t ToMicros(double seconds) { return std::llround(seconds * 1e6); }

}  // namespace

SimulatedMachine::SimulatedMachine() = default;

SimulatedMachine& SimulatedMachine::StartAt(std::string_view timeOfDay) {
  // A stream, unlike sscanf, fails on a number too large for its field.
  std::istringstream text{std::string(timeOfDay)};
  int h = 0, m = 0, s = 0, hh = 0;
  char colon1 = 0, colon2 = 0;
  text >> h >> colon1 >> m >> colon2 >> s;
  // peek() at the end would mark the stream failed, so the end is asked first.
  if (text && !text.eof() && text.peek() == '.') text.ignore() >> hh;
  if (!text || colon1 != ':' || colon2 != ':') throw std::invalid_argument("StartAt wants hh:mm:ss[.hh]");
  clockBaseMicros_ = ((h * 3600LL + m * 60LL + s) * 100 + hh) * 10'000 - nowMicros_;
  wallClock_.reset();
  return *this;
}

SimulatedMachine& SimulatedMachine::StartAtInstant(std::int64_t unixNanos, bool mayStepClock) {
  systemBaseNanos_ = unixNanos - nowMicros_ * kNanosPerMicro;
  mayStepClock_ = mayStepClock;
  wallClock_.emplace(
      [this] {
        // The virtual system clock starts after 1970, so plain division splits it.
        const std::int64_t nanos = SystemClockNanos();
        return timespec{static_cast<time_t>(nanos / kNanosPerSecond), static_cast<long>(nanos % kNanosPerSecond)};
      },
      [this](const timespec& instant) {
        const std::int64_t nanos = static_cast<std::int64_t>(instant.tv_sec) * kNanosPerSecond + instant.tv_nsec;
        systemClockSettings_.push_back(SystemClockSetting{NowSeconds(), nanos, mayStepClock_});
        if (!mayStepClock_) {
          // The program's clock is to run from the instant asked for.
          programOffsetNanos_ = nanos - SystemClockNanos();
          return EPERM;
        }
        systemBaseNanos_ = nanos - nowMicros_ * kNanosPerMicro;
        programOffsetNanos_ = 0;
        return 0;
      });
  programOffsetNanos_ = 0;
  return *this;
}

SimulatedMachine& SimulatedMachine::StartWithinTick(double fraction) {
  tickPhaseMicros_ = 0;
  tickPhaseMicros_ = std::llround(static_cast<double>(MicrosOfTick(1)) * fraction);
  return *this;
}

SimulatedMachine& SimulatedMachine::Press(std::string_view key, double afterSeconds) {
  return PressAt(static_cast<double>(lastScriptedMicros_) / 1e6 + afterSeconds, key);
}

SimulatedMachine& SimulatedMachine::PressAt(double atSeconds, std::string_view key) {
  const std::int64_t due = ToMicros(atSeconds);
  lastScriptedMicros_ = due;
  auto at = std::upper_bound(script_.begin(), script_.end(), due,
                             [](std::int64_t d, const ScriptedKey& k) { return d < k.dueMicros; });
  script_.insert(at, ScriptedKey{due, std::string(key)});
  return *this;
}

SimulatedMachine& SimulatedMachine::StopAt(double atSeconds) {
  stopMicros_ = ToMicros(atSeconds);
  return *this;
}

SimulatedMachine& SimulatedMachine::RefuseClockSettings(bool refuse) {
  refuseClock_ = refuse;
  return *this;
}

SimulatedMachine& SimulatedMachine::EndBySignalAt(double atSeconds, int signal) {
  signalMicros_ = ToMicros(atSeconds);
  signal_ = signal;
  return *this;
}

SimulatedMachine& SimulatedMachine::OnPresent(std::function<void(const ScreenBuffer&)> observer) {
  observer_ = std::move(observer);
  return *this;
}

std::string SimulatedMachine::TimeOfDay() const {
  const std::int64_t hundredths = TimeOfDayHundredths();
  char text[32];
  (void)std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", static_cast<int>(hundredths / 360000),
                      static_cast<int>(hundredths / 6000 % 60), static_cast<int>(hundredths / 100 % 60),
                      static_cast<int>(hundredths % 100));
  return text;
}

void SimulatedMachine::Present(const ScreenBuffer& screen) {
  shown_ = screen;
  ++presentCount_;
  if (observer_) observer_(shown_);
}

void SimulatedMachine::QueueDueKeys() {
  while (!script_.empty() && script_.front().dueMicros <= nowMicros_) {
    queue_.Push(std::move(script_.front().text));
    script_.pop_front();
  }
}

// As the terminal does, a signal that has come ends the run.
void SimulatedMachine::AnswerSignal() {
  if (signalMicros_ && nowMicros_ >= *signalMicros_) throw ProgramEnd{ExitStatusForSignal(signal_), {}, signal_};
}

std::string SimulatedMachine::TakeKey() {
  AnswerSignal();
  QueueDueKeys();
  return queue_.Pop();
}

// The timer's arithmetic is the terminal's own, on the virtual clock.
std::int64_t SimulatedMachine::MicrosOfTick(std::uint64_t tick) const {
  // The first moment at which Ticks() reaches `tick`, rounded up.
  return std::chrono::ceil<std::chrono::microseconds>(StartOfTick(tick)).count() - tickPhaseMicros_;
}

std::uint64_t SimulatedMachine::Ticks() { return TicksAt(std::chrono::microseconds(nowMicros_ + tickPhaseMicros_)); }

// Moves the virtual time on to `micros`, unless the scenario stops or a
// signal ends the run on the way, whichever comes first.
void SimulatedMachine::AdvanceTo(std::int64_t micros) {
  const bool stops = stopMicros_ && micros > *stopMicros_;
  const bool signalled = signalMicros_ && micros >= *signalMicros_;
  if (signalled && !(stops && *stopMicros_ < *signalMicros_)) {
    nowMicros_ = std::max(nowMicros_, *signalMicros_);
    QueueDueKeys();
    AnswerSignal();
  }
  if (stops) {
    nowMicros_ = std::max(nowMicros_, *stopMicros_);
    QueueDueKeys();
    throw Stopped{Stopped::Reason::kStopTime};
  }
  nowMicros_ = std::max(nowMicros_, micros);
  QueueDueKeys();
}

void SimulatedMachine::SleepUntilTick(std::uint64_t tick) {
  AdvanceTo(MicrosOfTick(tick));
  while (Ticks() < tick) AdvanceTo(nowMicros_ + 1);
}

void SimulatedMachine::SleepUntilKey() {
  AnswerSignal();
  QueueDueKeys();
  if (!queue_.Empty()) return;
  if (!script_.empty()) {
    AdvanceTo(script_.front().dueMicros);
    return;
  }
  // No key will come: only a signal or the stop time ends the wait.
  if (signalMicros_) AdvanceTo(*signalMicros_);
  if (stopMicros_) AdvanceTo(*stopMicros_ + 1);
  throw Stopped{Stopped::Reason::kNoMoreKeys};
}

std::int64_t SimulatedMachine::BareClockMicros() const {
  return ((clockBaseMicros_ + nowMicros_) % kMicrosPerDay + kMicrosPerDay) % kMicrosPerDay;
}

std::int64_t SimulatedMachine::SystemClockNanos() const { return systemBaseNanos_ + nowMicros_ * kNanosPerMicro; }

// The dated clock as the program should see it: the system clock, and
// the offset that the last setting it refused asked for.
std::int32_t SimulatedMachine::TimeOfDayHundredths() const {
  if (!wallClock_) return static_cast<std::int32_t>(BareClockMicros() / 10'000);
  const std::int64_t nanos = SystemClockNanos() + programOffsetNanos_;
  const time_t seconds = static_cast<time_t>(nanos / kNanosPerSecond);
  tm local{};
  localtime_r(&seconds, &local);
  const std::int64_t secondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return static_cast<std::int32_t>(secondOfDay * 100 + nanos % kNanosPerSecond / 10'000'000);
}

std::int32_t SimulatedMachine::RoundedSecondOfDay() {
  if (wallClock_) return wallClock_->RoundedSecondOfDay();
  return static_cast<std::int32_t>((BareClockMicros() + kMicrosPerSecond / 2) / kMicrosPerSecond %
                                   (kMicrosPerDay / kMicrosPerSecond));
}

void SimulatedMachine::SetTimeOfDay(std::int32_t secondOfDay) {
  if (refuseClock_) {
    throw FatalFailure{kBadTimeText, "the system clock",
                       "refused to be set to " + FormatTimeOfDay(secondOfDay) + ": the test refuses every setting"};
  }
  clockSettings_.push_back(ClockSetting{NowSeconds(), secondOfDay});
  if (wallClock_) {
    wallClock_->SetTimeOfDay(secondOfDay);
    return;
  }
  clockBaseMicros_ = secondOfDay * kMicrosPerSecond - nowMicros_;
}

void SimulatedMachine::SoundBeep() { beeps_.push_back(NowSeconds()); }

const ScreenBuffer& ShowDrawn(SimulatedMachine& machine, Services& io) {
  io.WaitSeconds(0);
  return machine.Screen();
}
void SimulatedMachine::TuneReceiver(int band) { tunings_.push_back({NowSeconds(), band}); }

ScenarioResult RunScenario(SimulatedMachine& machine, const std::function<void()>& program) {
  (void)machine;
  try {
    program();
    return {ScenarioResult::Ending::kReturned};
  } catch (const SimulatedMachine::Stopped& stopped) {
    return {stopped.reason == SimulatedMachine::Stopped::Reason::kStopTime ? ScenarioResult::Ending::kStopTime
                                                                           : ScenarioResult::Ending::kNoMoreKeys};
  } catch (const ProgramEnd& end) {
    return {ScenarioResult::Ending::kExited, end.status, end};
  }
}

}  // namespace velmaris
