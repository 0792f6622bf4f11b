#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/program_end.hpp"
#include "platform/key_queue.hpp"
#include "platform/key_texts.hpp"
#include "platform/machine.hpp"
#include "platform/screen_buffer.hpp"
#include "platform/services.hpp"
#include "platform/wall_clock.hpp"
#include "support/extended_keys.hpp"

namespace velmaris {

// A headless machine for tests: a scripted keyboard, and a virtual clock
// and timer that move only when the program waits. The clock is a bare
// time of day, or, for the tests of dates and time zones, a WallClock on
// a virtual system clock, as on the terminal. Waiting for a key jumps
// to the next scripted key; a scenario can stop at a virtual moment, and
// ends by itself when the program waits for a key that will never come.
// Both stop it from the calls where a signal would end the run on the
// terminal (see Machine), and a scripted signal ends it so too.
//
//   SimulatedMachine sim;
//   sim.StartAt("12:04:27").Press("b").Press("3", 3.0).StopAt(10.0);
//   RunScenario(sim, [&] { ... });
//   EXPECT_EQ(sim.Screen().RowText(4), ...);
class SimulatedMachine : public Machine {
 public:
  // Why a scenario stopped before the program ended, thrown out of the
  // program's call stack from a wait, as the terminal ends a run for a
  // signal. The program catches only FatalFailure, so it passes.
  struct Stopped {
    enum class Reason { kStopTime, kNoMoreKeys };
    Reason reason;
  };

  struct ClockSetting {
    double atSeconds;          // virtual time of the setting
    std::int32_t secondOfDay;  // what was set
  };
  // A tuning of the receiver.
  struct Tuning {
    double atSeconds;  // virtual time of the tuning
    int band;
  };
  // What the WallClock handed to the virtual system clock.
  struct SystemClockSetting {
    double atSeconds;        // virtual time of the setting
    std::int64_t unixNanos;  // the instant asked for
    bool taken;              // false: refused for lack of the right
  };

  SimulatedMachine();
  // The dated clock reaches back into the machine.
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  // --- Script ------------------------------------------------------------
  // The time of day at virtual second 0, "hh:mm:ss" or "hh:mm:ss.hh".
  SimulatedMachine& StartAt(std::string_view timeOfDay);
  // Where in the first tick the run begins, 0 <= fraction < 1 (default 0).
  SimulatedMachine& StartWithinTick(double fraction);
  // A key due `afterSeconds` after the previous scripted key (or after 0).
  SimulatedMachine& Press(std::string_view key, double afterSeconds = 0.0);
  // A key due at virtual second `atSeconds`.
  SimulatedMachine& PressAt(double atSeconds, std::string_view key);
  // The scenario ends when a wait would pass this virtual second.
  SimulatedMachine& StopAt(double atSeconds);
  // From now on, setting the clock raises FatalFailure 5.
  SimulatedMachine& RefuseClockSettings(bool refuse = true);
  // `signal` (SIGTERM, SIGHUP, ...) ends the run at virtual second
  // `atSeconds`: the first wait or key poll from then on raises the
  // ProgramEnd the terminal raises for it.
  SimulatedMachine& EndBySignalAt(double atSeconds, int signal);
  // From now on the clock is a WallClock in the process's time zone (TZ)
  // on a virtual system clock that shows `unixNanos` now. Unless
  // `mayStepClock`, the system clock refuses every setting for lack of
  // the right, so the WallClock keeps its own offset.
  SimulatedMachine& StartAtInstant(std::int64_t unixNanos, bool mayStepClock = true);
  // Called with every picture the program presents.
  SimulatedMachine& OnPresent(std::function<void(const ScreenBuffer&)> observer);

  // --- What happened -------------------------------------------------------
  const ScreenBuffer& Screen() const { return shown_; }
  int PresentCount() const { return presentCount_; }
  double NowSeconds() const { return static_cast<double>(nowMicros_) / 1e6; }
  // The program's clock, hh:mm:ss.hh, and hundredths since midnight, cut.
  // The dated clock is seen from outside, as the system clock plus the
  // offset that the last setting it refused asked for.
  std::string TimeOfDay() const;
  std::int32_t TimeOfDayHundredths() const;
  std::int64_t SystemClockNanos() const;  // of the dated clock
  const std::vector<double>& Beeps() const { return beeps_; }
  const std::vector<Tuning>& Tunings() const { return tunings_; }
  const std::vector<ClockSetting>& ClockSettings() const { return clockSettings_; }
  const std::vector<SystemClockSetting>& SystemClockSettings() const { return systemClockSettings_; }
  std::size_t KeysLeft() const { return script_.size() + queue_.Size(); }

  // --- Machine -------------------------------------------------------------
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
  struct ScriptedKey {
    std::int64_t dueMicros;
    std::string text;
  };
  void AdvanceTo(std::int64_t micros);
  void AnswerSignal();
  void QueueDueKeys();
  std::int64_t MicrosOfTick(std::uint64_t tick) const;
  std::int64_t BareClockMicros() const;  // time of day of the bare clock

  std::int64_t nowMicros_ = 0;
  std::int64_t tickPhaseMicros_ = 0;     // how much of tick 0 was gone at start
  std::int64_t clockBaseMicros_ = 0;     // time of day at virtual 0, in microseconds
  std::optional<WallClock> wallClock_;   // the dated clock, when chosen
  std::int64_t systemBaseNanos_ = 0;     // its system clock at virtual 0
  std::int64_t programOffsetNanos_ = 0;  // the program's clock ahead of it
  bool mayStepClock_ = true;
  std::int64_t lastScriptedMicros_ = 0;
  std::optional<std::int64_t> stopMicros_;
  bool refuseClock_ = false;
  std::optional<std::int64_t> signalMicros_;
  int signal_ = 0;
  std::deque<ScriptedKey> script_;  // ordered by due time
  KeyQueue queue_;                  // typed, not yet taken
  ScreenBuffer shown_;
  int presentCount_ = 0;
  std::function<void(const ScreenBuffer&)> observer_;
  std::vector<double> beeps_;
  std::vector<Tuning> tunings_;
  std::vector<ClockSetting> clockSettings_;
  std::vector<SystemClockSetting> systemClockSettings_;
};

// What `io` has drawn so far, as `machine` shows it once presented: a
// wait of no time presents the picture, takes no key and moves no clock.
const ScreenBuffer& ShowDrawn(SimulatedMachine& machine, Services& io);

// How a scenario ended.
struct ScenarioResult {
  enum class Ending { kReturned, kStopTime, kNoMoreKeys, kExited };
  Ending ending;
  int exitStatus = -1;  // for kExited
  ProgramEnd end{-1};   // for kExited: how the run ended
};

// Runs `program` on `machine` until it returns, ends the run (raises
// ProgramEnd, as the caller of RunProgram receives it), reaches the stop
// time or waits for a key the script does not hold.
ScenarioResult RunScenario(SimulatedMachine& machine, const std::function<void()>& program);

}  // namespace velmaris
