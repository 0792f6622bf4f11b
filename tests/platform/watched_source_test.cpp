#include "platform/watched_source.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <vector>

namespace velmaris {
namespace {

// A pipe, closed when it goes.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (pipe(ends) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~Pipe() {
    ::close(read);
    ::close(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void Fill() const { (void)!::write(write, "x", 1); }
};

// A source of any number of descriptors that notes what each wait told it.
struct Recording final : WatchedSource {
  std::vector<int> descriptors;
  std::optional<Clock::time_point> deadline;
  std::vector<std::vector<short>> told;
  std::function<void()> whenTold;

  void Watch(std::vector<pollfd>& into) const override {
    for (const int descriptor : descriptors) into.push_back(pollfd{descriptor, POLLIN, 0});
  }
  std::optional<Clock::time_point> Deadline() const override { return deadline; }
  void Polled(std::span<const pollfd> polled) override {
    std::vector<short> revents;
    for (const pollfd& entry : polled) revents.push_back(entry.revents);
    told.push_back(revents);
    if (whenTold) whenTold();
  }
};

TEST(WatchedSources, EachSourceIsToldWhatWasFoundOnItsOwnDescriptors) {
  Pipe own, first, second, third;
  Recording two, one;
  two.descriptors = {first.read, second.read};
  one.descriptors = {third.read};
  WatchedSources sources;
  sources.Add(two);
  sources.Add(one);
  second.Fill();
  own.Fill();
  pollfd mine{own.read, POLLIN, 0};
  EXPECT_EQ(sources.Wait(std::span(&mine, 1), std::chrono::seconds(5)), 2);
  EXPECT_EQ(mine.revents, POLLIN);
  ASSERT_EQ(two.told.size(), 1U);
  EXPECT_EQ(two.told[0], (std::vector<short>{0, POLLIN}));
  ASSERT_EQ(one.told.size(), 1U);
  EXPECT_EQ(one.told[0], (std::vector<short>{0}));
}

// Nothing comes: the earliest deadline ends the wait, and every source is
// told that nothing was found.
TEST(WatchedSources, ASourcesDeadlineEndsTheWait) {
  Pipe idle;
  Recording late, soon;
  late.descriptors = {idle.read};
  late.deadline = WatchedSource::Clock::now() + std::chrono::hours(1);
  soon.deadline = WatchedSource::Clock::now() + std::chrono::milliseconds(20);
  WatchedSources sources;
  sources.Add(late);
  sources.Add(soon);
  EXPECT_EQ(sources.Wait({}, std::nullopt), 0);
  // Measured against the deadline itself: a loaded machine (or an emulator)
  // may take most of the 20 ms before the wait even starts.
  EXPECT_GE(WatchedSource::Clock::now(), *soon.deadline);
  ASSERT_EQ(late.told.size(), 1U);
  EXPECT_EQ(late.told[0], (std::vector<short>{0}));
  EXPECT_EQ(soon.told.size(), 1U);
}

// A source taken out by another one's turn is not told after it.
TEST(WatchedSources, ASourceRemovedMeanwhileIsNotTold) {
  Pipe ready;
  ready.Fill();
  Recording first, second;
  first.descriptors = {ready.read};
  WatchedSources sources;
  sources.Add(first);
  sources.Add(second);
  first.whenTold = [&] { sources.Remove(second); };
  EXPECT_EQ(sources.Wait({}, std::chrono::seconds(5)), 1);
  EXPECT_EQ(first.told.size(), 1U);
  EXPECT_TRUE(second.told.empty());
}

void Ignore(int /*signal*/) {}

// A signal blocked outside the wait and let through during it ends the
// wait at once, as the listener's ending signals do.
TEST(WatchedSources, TheSignalMaskHoldsDuringTheWait) {
  struct sigaction action = {}, saved = {};
  action.sa_handler = Ignore;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, &saved);
  sigset_t block, before;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &before);
  ASSERT_EQ(raise(SIGUSR1), 0);  // pending until the wait lets it through
  sigset_t during = before;
  sigdelset(&during, SIGUSR1);
  WatchedSources sources;
  const int ready = sources.Wait({}, std::chrono::seconds(5), &during);
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(ready, -1);
  EXPECT_EQ(error, EINTR);
}

}  // namespace
}  // namespace velmaris
