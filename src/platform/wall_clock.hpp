#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <utility>

namespace velmaris {

class ClockRight;

// The local time of day from the system clock, and its setting. Setting
// needs the right to set the system clock (root, or CAP_SYS_TIME); where
// the system refuses for lack of it, the clock keeps its own offset to
// the system clock instead, so that what the user set is what the program
// shows while the system clock stays untouched. Every setting asks the
// system first: what it was asked for and whether it took it is all
// there is to know of the clock from outside.
//
// Both ways work on the instant, not on the local text: a reading is the
// instant rounded to the second and then shown in local time, and a
// setting picks the instant nearest to now that shows the wanted time.
// So the reading never shows a time that a daylight-saving change skips,
// and a setting around midnight or in a repeated hour moves the clock by
// seconds, not by a day or an hour.
class WallClock {
 public:
  // Reads the system's real-time clock.
  using ReadClock = std::function<timespec()>;
  // Sets it; 0 on success, else the errno value.
  using SetClock = std::function<int(const timespec&)>;

  WallClock(ReadClock read, SetClock set) : read_(std::move(read)), set_(std::move(set)) {}

  // CLOCK_REALTIME, set through clock_settime.
  static WallClock System();
  // The same, with `right` raised around clock_settime alone.
  static WallClock System(ClockRight& right);

  // The local second of the day (0-86399) of the instant rounded to the
  // nearest second.
  std::int32_t RoundedSecondOfDay() const;

  // The clock at the start of second `secondOfDay` of the local day, at
  // the instant nearest to now that the local clock shows so: yesterday,
  // today or tomorrow, and in a repeated hour the nearer of its two
  // passes. A time that a daylight-saving change skips is reckoned with
  // the offset in force before the change, so it lands as far after the
  // skip as it lay in it (02:30 in a skip from 02:00 to 03:00 becomes
  // 03:30). Raises FatalFailure 5 when the system refuses for any reason
  // but the lack of the right, and what the right raises when it cannot
  // be raised or lowered (kClockRightRefused).
  void SetTimeOfDay(std::int32_t secondOfDay);

 private:
  std::int64_t NowNanos() const;  // the system clock plus the offset

  ReadClock read_;
  SetClock set_;
  std::int64_t offsetNanos_ = 0;
};

}  // namespace velmaris
