#pragma once

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <span>
#include <string_view>

#include "platform/watched_source.hpp"

namespace velmaris {

// Why a sleep ended.
enum class SleepWake {
  kClock,       // the time was reached, or may have been: read the clock
  kEnd,         // SIGINT or SIGTERM asked the run to end
  kOutputGone,  // no one reads standard output any more
};

}  // namespace velmaris

namespace velmaris {

// Sleeps in the operating system until a time of the real-time clock, the
// one wake-up of a slot. A timer on that clock set for the very time fires
// then even when the clock is stepped meanwhile; a timeout a second later
// on the steady clock wakes it should the clock have been moved back.
//
// While it lives, SIGINT, SIGTERM and SIGALRM (its timer's signal) are
// blocked except during its sleeps and its writes, so that an ending
// signal that comes between them ends the next one at once instead of
// being missed; their handlers only set a flag. A SIGINT or SIGTERM that was ignored
// when it began stays ignored, as for a job started in the background.
// SIGPIPE is ignored, so that writing to a pipe no one reads fails with
// EPIPE instead of killing the process. Everything is put back as it was
// when it goes.
class SlotSleeper {
 public:
  // `watched` is the file descriptor whose reader's going away (a closed
  // pipe, a hung-up terminal) also ends a sleep: standard output.
  // Throws std::system_error when the timer cannot be made.
  explicit SlotSleeper(int watched);
  ~SlotSleeper();
  SlotSleeper(const SlotSleeper&) = delete;
  SlotSleeper& operator=(const SlotSleeper&) = delete;

  SleepWake SleepUntil(const timespec& until);

  // Writes all of `block` to `descriptor`, as WriteWhole does, but with
  // SIGINT and SIGTERM let through: a reader that stops reading (a pager
  // held, a terminal stopped with Ctrl-S) cannot keep an ending signal
  // from ending the program. 0 when written, EINTR when an ending signal
  // cut the write short, else the errno value.
  int Write(int descriptor, std::string_view block);

  // One wait of `sources` and `own` (see WatchedSources::Wait) for at
  // most `timeout` (none: no limit), with SIGINT and SIGTERM let through,
  // as a sleep does: its result, -1 with EINTR when a signal ended the
  // wait, or at once when one asked to end already. A caller that waits
  // for input rather than for a time waits here.
  int Wait(WatchedSources& sources, std::span<pollfd> own = {},
           std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

  // SIGINT or SIGTERM when one asked to end, else 0.
  int EndingSignal() const;

 private:
  int watched_;
  timer_t timer_{};
  sigset_t savedMask_{};
  sigset_t sleepMask_{};
  sigset_t writeMask_{};
  struct sigaction savedInterrupt_ = {};
  struct sigaction savedTerminate_ = {};
  struct sigaction savedAlarm_ = {};
  struct sigaction savedPipe_ = {};
};

}  // namespace velmaris
