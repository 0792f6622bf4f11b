#pragma once

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace velmaris {

// Something a wait in poll() looks after besides its own descriptors: a
// socket, an audio device with several descriptors, a timer. The waiter
// knows nothing of what it is; it asks for the descriptors and events to
// watch and for the latest moment the wait may last, and hands each
// source what poll() found on its own descriptors.
class WatchedSource {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~WatchedSource() = default;
  // Appends the descriptors to watch, with their events as poll() takes
  // them: none, one or several.
  virtual void Watch(std::vector<pollfd>& into) const = 0;
  // When Polled must run even if nothing comes on the descriptors; none:
  // not before something comes.
  virtual std::optional<Clock::time_point> Deadline() const { return std::nullopt; }
  // After each wait the source took part in: the entries Watch gave, in
  // their order, with revents as poll() found them (all 0 when the wait
  // ended for another reason). Must not wait.
  virtual void Polled(std::span<const pollfd> polled) = 0;
};

// A source of one descriptor at most, as a socket is.
class OneDescriptorSource : public WatchedSource {
 public:
  // The descriptor to watch, or -1 while there is none.
  virtual int Descriptor() const = 0;
  virtual short Events() const = 0;
  // `revents` as poll() found them, 0 when the wait ended otherwise.
  virtual void Ready(short revents) = 0;

  void Watch(std::vector<pollfd>& into) const final { into.push_back(pollfd{Descriptor(), Events(), 0}); }
  void Polled(std::span<const pollfd> polled) final { Ready(polled.empty() ? short{0} : polled.front().revents); }
};

// The sources one wait looks after, in the order they were added. A
// source is not owned; it is removed before it goes.
class WatchedSources {
 public:
  void Add(WatchedSource& source);
  void Remove(const WatchedSource& source);
  bool Empty() const { return sources_.empty(); }

  // One wait in ppoll(): on `own` (the waiter's descriptors, whose revents
  // are set) and on every source, for at most `timeout` (none: no limit)
  // and no later than any source's deadline, with `signalMask` in force
  // while it waits (none: the mask as it is); then every source is told
  // what was found on its descriptors. The number ppoll() returned, or -1
  // with errno (EINTR included: a signal ends the wait like anything
  // else).
  int Wait(std::span<pollfd> own, std::optional<std::chrono::nanoseconds> timeout,
           const sigset_t* signalMask = nullptr);

 private:
  struct Entries {
    WatchedSource* source;
    std::size_t first;
    std::size_t count;
  };
  std::vector<WatchedSource*> sources_;
  std::vector<pollfd> watched_;  // kept between waits: no allocation each time
  std::vector<Entries> entries_;
};

}  // namespace velmaris
