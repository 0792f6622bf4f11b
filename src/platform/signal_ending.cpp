#include "platform/signal_ending.hpp"

#include <signal.h>
#include <unistd.h>

#include "base/exit_status.hpp"

namespace velmaris {

void RaiseWithDefaultAction(int signal) {
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  // raise fails only for a signal number that does not exist, and this
  // one has just been delivered.
  (void)raise(signal);
}

void EndProcessBySignal(int signal) {
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  RaiseWithDefaultAction(signal);
  _exit(ExitStatusForSignal(signal));  // only if the signal did not end the process
}

}  // namespace velmaris
