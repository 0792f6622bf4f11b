#pragma once

#include <signal.h>

namespace velmaris {

// SIGHUP as logrotate sends it after moving a log away: while this lives,
// the signal only notes that it came, for the owner to open its files
// again by name before it next writes. System calls it interrupts go on
// (SA_RESTART); one that was ignored when it began stays ignored.
class HangupSignal {
 public:
  HangupSignal();
  ~HangupSignal();
  HangupSignal(const HangupSignal&) = delete;
  HangupSignal& operator=(const HangupSignal&) = delete;

  // Whether a SIGHUP came since the last call.
  bool Take();

 private:
  struct sigaction saved_ = {};
};

}  // namespace velmaris
