/*
 * Runs WriteWhole against descriptors that take the text, fail or are stopped beforehand, and
 * compares both its answer and the bytes that reached the pipe's other end.
 */
#include "platform/write_whole.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace velmaris {
namespace {

// What one write of the loop meets, and what it answers.
TEST(WriteWhole, AnswersWithTheReasonOfTheWriteThatFailed) {
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // With the default action, writing to the pipe no one reads would end the test process; ignored,
  // the write fails with EPIPE instead.
  sigaction(SIGPIPE, &ignore, &saved);
  const struct {
    const char* name;
    std::function<int(int& readEnd)> open;  // the descriptor written to
    // Empty where nothing interrupts; the last case returns true from the start, so EINTR comes
    // back and no byte arrives.
    std::function<bool()> stopped;
    int answer;
    std::string arrived;
  } cases[] = {
      {"a pipe",
       [](int& readEnd) {
         int ends[2];
         if (pipe(ends) != 0) return -1;
         readEnd = ends[0];
         return ends[1];
       },
       {},
       0,
       "one row\r\n"},
      {"a full disk", [](int&) { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }, {}, ENOSPC, ""},
      {"a pipe no one reads",
       [](int&) {
         int ends[2];
         if (pipe(ends) != 0) return -1;
         ::close(ends[0]);
         return ends[1];
       },
       {},
       EPIPE,
       ""},
      {"an ending signal already",
       [](int& readEnd) {
         int ends[2];
         if (pipe(ends) != 0) return -1;
         readEnd = ends[0];
         return ends[1];
       },
       [] { return true; }, EINTR, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays -1 when a case has nothing to read back, which skips the loop and the close below.
    int readEnd = -1;
    const int descriptor = c.open(readEnd);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(WriteWhole(descriptor, "one row\r\n", c.stopped), c.answer);
    ::close(descriptor);
    // The write end is closed by now, so read returns 0 after the last byte instead of blocking.
    std::string arrived;
    char buffer[64];
    for (ssize_t got = 0; readEnd >= 0 && (got = ::read(readEnd, buffer, sizeof buffer)) > 0;) {
      arrived.append(buffer, static_cast<std::size_t>(got));
    }
    if (readEnd >= 0) ::close(readEnd);
    EXPECT_EQ(arrived, c.arrived);
  }
  sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
}  // namespace velmaris
