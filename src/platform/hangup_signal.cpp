#include "platform/hangup_signal.hpp"

namespace velmaris {

namespace {

volatile sig_atomic_t hangups = 0;

void OnHangup(int) { hangups = 1; }

}  // namespace

HangupSignal::HangupSignal() {
  hangups = 0;
  sigaction(SIGHUP, nullptr, &saved_);
  if (saved_.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = OnHangup;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
}

HangupSignal::~HangupSignal() { sigaction(SIGHUP, &saved_, nullptr); }

bool HangupSignal::Take() {
  if (hangups == 0) return false;
  hangups = 0;
  return true;
}

}  // namespace velmaris
