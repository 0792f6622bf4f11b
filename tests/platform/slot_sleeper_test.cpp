#include "platform/slot_sleeper.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace velmaris {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
}

timespec In(std::int64_t nanos) {
  const std::int64_t at = Now() + nanos;
  return timespec{static_cast<time_t>(at / kSecond), static_cast<long>(at % kSecond)};
}

constexpr std::int64_t kAnHour = 3600 * kSecond;

// A pipe whose reader stays open as long as the test wants.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    if (pipe(ends) == 0) read = ends[0], write = ends[1];
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  void CloseReader() {
    close(read);
    read = -1;
  }
};

bool Blocked(int signal) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

void (*HandlerOf(int signal))(int) {
  struct sigaction action = {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

// An ending signal that comes while no sleep is running, as during a
// write, is not lost: it ends the next sleep at once. Afterwards the
// signal's action and the mask are as they were.
TEST(SlotSleeper, AnEndingSignalBetweenSleepsEndsTheNextSleepAtOnce) {
  for (const int signal : {SIGINT, SIGTERM}) {
    Pipe output;
    ASSERT_GE(output.write, 0);
    ASSERT_EQ(HandlerOf(signal), SIG_DFL);
    {
      SlotSleeper sleeper(output.write);
      ASSERT_EQ(raise(signal), 0);  // blocked: it waits for the sleep
      EXPECT_EQ(sleeper.SleepUntil(In(kAnHour)), SleepWake::kEnd) << signal;
      EXPECT_EQ(sleeper.EndingSignal(), signal);
      EXPECT_EQ(sleeper.SleepUntil(In(kAnHour)), SleepWake::kEnd) << "the end stays asked for";
    }
    EXPECT_EQ(HandlerOf(signal), SIG_DFL) << signal;
    EXPECT_FALSE(Blocked(signal)) << signal;
    EXPECT_FALSE(Blocked(SIGALRM));
  }
}

TEST(SlotSleeper, WakesOnceWhenTheTimeIsReached) {
  Pipe output;
  SlotSleeper sleeper(output.write);
  const timespec until = In(kSecond / 20);
  const std::int64_t untilNanos = static_cast<std::int64_t>(until.tv_sec) * kSecond + until.tv_nsec;
  EXPECT_EQ(sleeper.SleepUntil(until), SleepWake::kClock);
  EXPECT_GE(Now(), untilNanos) << "woke before the time";
  EXPECT_EQ(sleeper.SleepUntil(In(-kSecond)), SleepWake::kClock) << "a time gone by";
  EXPECT_EQ(sleeper.EndingSignal(), 0);
}

TEST(SlotSleeper, AReaderGoneEndsTheSleep) {
  Pipe output;
  output.CloseReader();
  SlotSleeper sleeper(output.write);
  EXPECT_EQ(sleeper.SleepUntil(In(kAnHour)), SleepWake::kOutputGone);
}

// A job started in the background finds SIGINT ignored; Ctrl-C at the
// terminal is not meant for it.
TEST(SlotSleeper, AnIgnoredInterruptStaysIgnored) {
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &saved);
  Pipe output;
  {
    SlotSleeper sleeper(output.write);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(sleeper.SleepUntil(In(kSecond / 50)), SleepWake::kClock);
    EXPECT_EQ(sleeper.EndingSignal(), 0);
  }
  EXPECT_EQ(HandlerOf(SIGINT), SIG_IGN);
  sigaction(SIGINT, &saved, nullptr);
}

// The timer of a sleep cut short can fire after the last sleep (some
// kernels keep its signal pending even once the timer is deleted); that
// signal must not reach the default action, which ends the process, once
// the sleeper has gone.
TEST(SlotSleeper, ATimerSignalAfterTheLastSleepEndsNothing) {
  Pipe output;
  output.CloseReader();
  {
    SlotSleeper sleeper(output.write);
    EXPECT_EQ(sleeper.SleepUntil(In(kAnHour)), SleepWake::kOutputGone);
    ASSERT_EQ(raise(SIGALRM), 0);  // blocked, so pending as the timer's would be
  }
  EXPECT_EQ(HandlerOf(SIGALRM), SIG_DFL);
}

// A reader that stops reading (a pager held, a terminal stopped) leaves
// the write of a block waiting; an ending signal must still end it, and
// be the one that ends the program.
TEST(SlotSleeper, AnEndingSignalEndsAWriteThatWaits) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    Pipe pipe;
    ASSERT_GE(pipe.write, 0);
    const int flags = fcntl(pipe.write, F_GETFL);
    fcntl(pipe.write, F_SETFL, flags | O_NONBLOCK);
    while (write(pipe.write, "x", 1) == 1) {
    }
    fcntl(pipe.write, F_SETFL, flags);  // full, and writes wait again
    {
      SlotSleeper sleeper(pipe.write);
      // The signal comes from a timer of its own while the write waits.
      timer_t timer{};
      sigevent event = {};
      event.sigev_notify = SIGEV_SIGNAL;
      event.sigev_signo = signal;
      ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
      const itimerspec soon{{0, 0}, {0, 50'000'000}};
      timer_settime(timer, 0, &soon, nullptr);
      EXPECT_EQ(sleeper.Write(pipe.write, "a block\n"), EINTR);
      EXPECT_EQ(sleeper.EndingSignal(), signal);
      timer_delete(timer);
      EXPECT_TRUE(Blocked(signal)) << "let through only while writing";
    }
    EXPECT_FALSE(Blocked(signal));
  }
}

// A write that nothing stops writes the whole block.
TEST(SlotSleeper, AWriteWithoutSignalWritesTheWholeBlock) {
  Pipe pipe;
  ASSERT_GE(pipe.write, 0);
  SlotSleeper sleeper(pipe.write);
  EXPECT_EQ(sleeper.Write(pipe.write, "14.100 VE8AT\n"), 0);
  char got[32] = {};
  EXPECT_EQ(read(pipe.read, got, sizeof got), 13);
  EXPECT_STREQ(got, "14.100 VE8AT\n");
  pipe.CloseReader();
  EXPECT_EQ(sleeper.Write(pipe.write, "x"), EPIPE);
}

}  // namespace
}  // namespace velmaris
