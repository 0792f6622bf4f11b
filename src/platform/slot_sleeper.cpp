// glibc 2.36's fortified ppoll() hands a 64-bit time_t's timespec to the
// 32-bit ppoll, which reads every timeout under a second as none at all:
// each wait would end at once. Where a 32-bit system is built with 64-bit
// time, this file calls the plain ppoll, which takes the 64-bit one.
#if defined(_TIME_BITS) && _TIME_BITS == 64
#undef _FORTIFY_SOURCE
#endif

#include "platform/slot_sleeper.hpp"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "base/nanoseconds.hpp"
#include "platform/write_whole.hpp"

namespace velmaris {

namespace {

volatile sig_atomic_t endingSignal = 0;

void OnEndingSignal(int signal) { endingSignal = signal; }

// The timer's signal needs a handler only so that it ends the sleep
// instead of the process.
void OnAlarm(int) {}

void Install(int signal, void (*handler)(int), struct sigaction& saved) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  sigaction(signal, &action, &saved);
}

// As Install, but a signal ignored before stays ignored.
void InstallUnlessIgnored(int signal, void (*handler)(int), struct sigaction& saved) {
  sigaction(signal, nullptr, &saved);
  if (saved.sa_handler != SIG_IGN) Install(signal, handler, saved);
}

}  // namespace

SlotSleeper::SlotSleeper(int watched) : watched_(watched) {
  sigevent event = {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  if (timer_create(CLOCK_REALTIME, &event, &timer_) != 0) {
    throw std::system_error(errno, std::generic_category(), "timer_create");
  }
  endingSignal = 0;
  sigset_t ours;
  sigemptyset(&ours);
  for (const int signal : {SIGINT, SIGTERM, SIGALRM}) sigaddset(&ours, signal);
  sigprocmask(SIG_BLOCK, &ours, &savedMask_);
  sleepMask_ = savedMask_;
  for (const int signal : {SIGINT, SIGTERM, SIGALRM}) sigdelset(&sleepMask_, signal);
  writeMask_ = savedMask_;
  sigaddset(&writeMask_, SIGALRM);
  for (const int signal : {SIGINT, SIGTERM}) sigdelset(&writeMask_, signal);
  InstallUnlessIgnored(SIGINT, OnEndingSignal, savedInterrupt_);
  InstallUnlessIgnored(SIGTERM, OnEndingSignal, savedTerminate_);
  Install(SIGALRM, OnAlarm, savedAlarm_);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &savedPipe_);
}

SlotSleeper::~SlotSleeper() {
  timer_delete(timer_);
  // The mask first: a signal that came after the last sleep (the timer's
  // of a sleep cut short, an ending signal during the last write) is
  // delivered to the handlers of this sleeper before it returns, not to
  // the actions put back below, which for SIGALRM would end the process.
  sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
  sigaction(SIGPIPE, &savedPipe_, nullptr);
  sigaction(SIGALRM, &savedAlarm_, nullptr);
  sigaction(SIGTERM, &savedTerminate_, nullptr);
  sigaction(SIGINT, &savedInterrupt_, nullptr);
}

SleepWake SlotSleeper::SleepUntil(const timespec& until) {
  if (endingSignal != 0) return SleepWake::kEnd;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t left = NanosOf(until) - NanosOf(now);
  if (left <= 0) return SleepWake::kClock;
  const itimerspec alarmAt{{0, 0}, until};
  if (timer_settime(timer_, TIMER_ABSTIME, &alarmAt, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "timer_settime");
  }
  const timespec backstop = TimespecOf(left + kNanosPerSecond);
  // Asking for no events still reports an error or a hang-up on the
  // descriptor: a pipe whose reader has closed it, a terminal gone (or a
  // descriptor closed, which must not make the loop spin either).
  pollfd output{watched_, 0, 0};
  const int ready = ppoll(&output, 1, &backstop, &sleepMask_);
  if (endingSignal != 0) return SleepWake::kEnd;
  if (ready > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return SleepWake::kOutputGone;
  if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "ppoll");
  return SleepWake::kClock;
}

int SlotSleeper::Write(int descriptor, std::string_view block) {
  sigset_t blocked;
  // The handlers are installed without SA_RESTART, so an ending signal
  // makes a write that waits return.
  pthread_sigmask(SIG_SETMASK, &writeMask_, &blocked);
  const int error = WriteWhole(descriptor, block, [] { return endingSignal != 0; });
  pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
  return error;
}

int SlotSleeper::Wait(WatchedSources& sources, std::span<pollfd> own, std::optional<std::chrono::nanoseconds> timeout) {
  if (endingSignal != 0) {
    errno = EINTR;
    return -1;
  }
  return sources.Wait(own, timeout, &sleepMask_);
}

int SlotSleeper::EndingSignal() const {
  if (endingSignal != 0) return endingSignal;
  // Blocked between sleeps: one that waits there ends a run that reads
  // without sleeping (a file, a device always ready) at once, not at the
  // next sleep or write. Its handler takes it when the mask is put back.
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  if (sigismember(&pending, SIGINT) == 1) return SIGINT;
  if (sigismember(&pending, SIGTERM) == 1) return SIGTERM;
  return 0;
}

}  // namespace velmaris
