#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <utility>

namespace velmaris {

// The local time of day from the system clock, and its setting. Setting
// needs the right to set the system clock (root, or CAP_SYS_TIME); where
// the system refuses for lack of it, the clock keeps its own offset to
// the system clock for the rest of the run instead, so that what the user
// set is what the program shows while the system clock stays untouched.
class WallClock {
 public:
  // Reads the system's real-time clock.
  using ReadClock = std::function<timespec()>;
  // Sets it; 0 on success, else the errno value.
  using SetClock = std::function<int(const timespec&)>;

  WallClock(ReadClock read, SetClock set) : read_(std::move(read)), set_(std::move(set)) {}

  // CLOCK_REALTIME, set through clock_settime.
  static WallClock System();

  // Hundredths of a second since local midnight.
  std::int32_t TimeOfDayHundredths();

  // The clock at the start of second `secondOfDay` of today (local time).
  // Raises FatalFailure 5 when the system refuses for any reason but the
  // lack of the right.
  void SetTimeOfDay(std::int32_t secondOfDay);

  // Whether a refused setting made the clock run on its own offset.
  bool KeepsOwnOffset() const { return keepsOwnOffset_; }

 private:
  std::int64_t NowNanos();  // the system clock plus the offset

  ReadClock read_;
  SetClock set_;
  bool keepsOwnOffset_ = false;
  std::int64_t offsetNanos_ = 0;
};

}  // namespace velmaris
