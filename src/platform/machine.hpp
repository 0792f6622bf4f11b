#pragma once

#include <cstdint>
#include <string>

#include "platform/screen_buffer.hpp"

namespace velmaris {

// The timer: 1,193,180 / 65,536 ticks a second, as the PC's system timer.
inline constexpr double kTicksPerSecond = 18.20648193359375;

// The hardware beneath the services: a text screen, a keyboard queue, a
// settable time-of-day clock, an 18.2 Hz tick timer and a speaker. Two
// backends implement it: the real terminal and the simulated machine of
// the tests. Nothing above the services sees a Machine directly.
//
// What each call may raise, on either backend; nothing else is raised:
// - Present, Ticks, SoundBeep and TuneReceiver raise nothing.
// - TakeKey, SleepUntilTick and SleepUntilKey are where the machine sees
//   what happened outside the program. A signal that ends the program,
//   or a terminal that has gone, ends the run there: they raise
//   ProgramEnd with the signal. A terminal that cannot be taken back
//   after a stop raises std::system_error. (The simulated machine ends
//   a scenario from these calls too.)
// - RoundedSecondOfDay and SetTimeOfDay raise FatalFailure 5 when the
//   clock cannot be read or set, and SetTimeOfDay kClockRightRefused
//   when the right to set it cannot be raised or lowered.
// So a screen that neither reads nor sets the clock raises no
// FatalFailure of its own: the fatal-error handler, which only draws,
// beeps and waits for time and keys, cannot fail into itself.
class Machine {
 public:
  virtual ~Machine() = default;

  // Makes the screen show `screen`, cursor included. Called after each
  // batch of drawing, at the latest before any wait or key poll, and
  // before the run ends; the last picture presented stays standing.
  virtual void Present(const ScreenBuffer& screen) = 0;

  // The oldest queued key text, or "" when none is queued; never waits.
  // A key text is one character, or two (a character 0, then the scan
  // code) for a key without a character. The queue holds the newest
  // KeyQueue::kCapacity keys typed and not yet taken.
  virtual std::string TakeKey() = 0;

  // Timer ticks since an arbitrary origin; never goes back.
  virtual std::uint64_t Ticks() = 0;

  // Sleeps until Ticks() has reached `tick`. Keys typed meanwhile stay queued.
  virtual void SleepUntilTick(std::uint64_t tick) = 0;

  // Sleeps until at least one key is queued (returns at once if one is).
  virtual void SleepUntilKey() = 0;

  // The time of day as the second since midnight (0-86399) that the
  // clock shows at the current instant rounded to the nearest second; so
  // it is always a time the local clock really shows.
  virtual std::int32_t RoundedSecondOfDay() = 0;

  // Restarts the clock at the start of second `secondOfDay` (0-86399) of
  // the day, at the moment nearest to now that shows it: across midnight
  // that is the coming or the past day, not a day away. Raises
  // FatalFailure with code 5 when the clock refuses.
  virtual void SetTimeOfDay(std::int32_t secondOfDay) = 0;

  // Starts a short tone (about 800 Hz, about 0.25 s) and returns at once.
  virtual void SoundBeep() = 0;

  // Tunes the receiver, where the program has one, to the beacon
  // frequency of band `band` (1-5), and returns at once: whatever the
  // receiver does, nothing waits for it and nothing shows on the screen.
  // A machine without a receiver does nothing.
  virtual void TuneReceiver(int band) { (void)band; }
};

}  // namespace velmaris
