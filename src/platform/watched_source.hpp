#pragma once

#include <poll.h>

#include <chrono>
#include <optional>
#include <span>
#include <vector>

namespace velmaris {

// Something a wait in poll() looks after besides its own descriptors: a
// socket, an audio device. The waiter knows nothing of what it is; it
// asks for the descriptor and events to watch and for the latest moment
// the wait may last, and hands over what poll() found.
class WatchedSource {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~WatchedSource() = default;
  // The descriptor to watch, or -1 while there is none.
  virtual int Descriptor() const = 0;
  virtual short Events() const = 0;
  // When Ready must run even if nothing comes on the descriptor; none:
  // not before something comes.
  virtual std::optional<Clock::time_point> Deadline() const = 0;
  // After each wait the source took part in: `revents` as poll() found
  // them (0 when the wait ended for another reason). Must not wait.
  virtual void Ready(short revents) = 0;
};

// The sources one wait looks after, in the order they were added. A
// source is not owned; it is removed before it goes.
class WatchedSources {
 public:
  void Add(WatchedSource& source);
  void Remove(const WatchedSource& source);
  bool Empty() const { return sources_.empty(); }

  // One wait in poll(): on `own` (the waiter's descriptors, whose revents
  // are set) and on every source, for at most `timeout` (none: no limit)
  // and no later than any source's deadline; then every source is told
  // what was found. The number poll() returned, or -1 with errno (EINTR
  // included: a signal ends the wait like anything else).
  int Wait(std::span<pollfd> own, std::optional<std::chrono::nanoseconds> timeout);

 private:
  std::vector<WatchedSource*> sources_;
  std::vector<pollfd> watched_;  // kept between waits: no allocation each time
};

// The milliseconds poll() is given for `timeout`: rounded up, so that a
// wait never ends before its time; -1 for none, and at most INT_MAX.
int PollMillis(std::optional<std::chrono::nanoseconds> timeout);

}  // namespace velmaris
