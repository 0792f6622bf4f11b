// glibc 2.36's fortified ppoll() hands a 64-bit time_t's timespec to the
// 32-bit ppoll, which reads every timeout under a second as none at all:
// each wait would end at once. Where a 32-bit system is built with 64-bit
// time, this file calls the plain ppoll, which takes the 64-bit one.
#if defined(_TIME_BITS) && _TIME_BITS == 64
#undef _FORTIFY_SOURCE
#endif

#include "platform/watched_source.hpp"

#include <algorithm>
#include <cerrno>

#include "base/nanoseconds.hpp"

namespace velmaris {

void WatchedSources::Add(WatchedSource& source) {
  if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end()) sources_.push_back(&source);
}

void WatchedSources::Remove(const WatchedSource& source) { std::erase(sources_, &source); }

int WatchedSources::Wait(std::span<pollfd> own, std::optional<std::chrono::nanoseconds> timeout,
                         const sigset_t* signalMask) {
  watched_.assign(own.begin(), own.end());
  entries_.clear();
  const auto now = WatchedSource::Clock::now();
  for (WatchedSource* source : sources_) {
    const std::size_t first = watched_.size();
    source->Watch(watched_);
    entries_.push_back({source, first, watched_.size() - first});
    if (const auto due = source->Deadline()) {
      const std::chrono::nanoseconds left = std::max<std::chrono::nanoseconds>(*due - now, {});
      if (!timeout || left < *timeout) timeout = left;
    }
  }
  timespec limit{};
  if (timeout) limit = TimespecOf(std::max<std::chrono::nanoseconds>(*timeout, {}).count());
  const int ready = ppoll(watched_.data(), watched_.size(), timeout ? &limit : nullptr, signalMask);
  const int error = errno;
  if (ready <= 0) {
    for (pollfd& entry : watched_) entry.revents = 0;
  }
  for (std::size_t i = 0; i < own.size(); ++i) own[i].revents = watched_[i].revents;
  // A source may add or remove sources when told: those told are the
  // ones that were watched, and only while they are still there.
  const std::vector<Entries> told = entries_;
  for (const Entries& entry : told) {
    if (std::find(sources_.begin(), sources_.end(), entry.source) == sources_.end()) continue;
    entry.source->Polled(std::span<const pollfd>(watched_).subspan(entry.first, entry.count));
  }
  errno = error;
  return ready;
}

}  // namespace velmaris
