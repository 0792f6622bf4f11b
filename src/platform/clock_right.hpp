#pragma once

#include <time.h>

#include <functional>
#include <optional>
#include <string>

namespace velmaris {

// The right to set the system clock (CAP_SYS_TIME), held only where it is
// used. Every input the program reads (the beacon list, a status file, a
// rig daemon's replies, the keys) comes in while the right is out of the
// effective set, so that a fault in reading one cannot step the clock.
//
// Capabilities belong to a thread, and a new thread starts with its
// maker's: the right is given up or lowered at the start of main, before
// any thread exists, and the clock is set from that same thread.

// Raises the right into the effective set for one setting of the clock,
// and lowers it again after. The full-screen program's one control is
// ProcessClockRight; the tests give a fake that records the calls.
class ClockRight {
 public:
  virtual ~ClockRight() = default;
  // Makes the right effective where it is permitted; else does nothing.
  virtual void Raise() = 0;
  // Takes it out of the effective set again.
  virtual void Lower() = 0;
};

// For a machine that never sets the system clock: raises nothing.
class NoClockRight final : public ClockRight {
 public:
  void Raise() override {}
  void Lower() override {}
};

// `set` with the right raised around that one call and lowered right
// after it, whether it succeeded or not.
std::function<int(const timespec&)> WithClockRightRaised(ClockRight& right, std::function<int(const timespec&)> set);

// Whether this process holds the right in its permitted set: so the
// full-screen program can raise it, and + and - set the system clock.
// False too when the sets cannot be read; GiveUpClockRight then says why.
bool HoldsClockRight();

// Gives the right up for good: out of the effective, permitted and
// inheritable sets (and so out of the ambient set, which the system keeps
// within those). Where the process holds none of it, nothing is changed.
// The reason, in the system's words, when the system refuses.
std::optional<std::string> GiveUpClockRight();

// The full-screen program's control: the right kept only in the
// permitted set, raised into the effective set only to set the clock.
// Without the right, raising and lowering make no system call.
class ProcessClockRight final : public ClockRight {
 public:
  // Takes the right out of the effective and inheritable sets, where the
  // process holds it, and keeps it permitted. The reason when the system
  // refuses.
  std::optional<std::string> KeepOnlyPermitted();

  // Raise FatalFailure kClockRightRefused, with the system's reason, when the system
  // refuses; the program then ends rather than go on with the right
  // effective.
  void Raise() override;
  void Lower() override;

 private:
  bool permitted_ = false;
};

}  // namespace velmaris
