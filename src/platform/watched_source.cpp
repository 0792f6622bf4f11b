#include "platform/watched_source.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace velmaris {

void WatchedSources::Add(WatchedSource& source) {
  if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end()) sources_.push_back(&source);
}

void WatchedSources::Remove(const WatchedSource& source) { std::erase(sources_, &source); }

int PollMillis(std::optional<std::chrono::nanoseconds> timeout) {
  if (!timeout) return -1;
  if (*timeout <= std::chrono::nanoseconds::zero()) return 0;
  const auto millis = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
  return static_cast<int>(std::min<long long>(millis, INT_MAX));
}

int WatchedSources::Wait(std::span<pollfd> own, std::optional<std::chrono::nanoseconds> timeout) {
  watched_.assign(own.begin(), own.end());
  const auto now = WatchedSource::Clock::now();
  for (const WatchedSource* source : sources_) {
    watched_.push_back({source->Descriptor(), source->Events(), 0});
    if (const auto due = source->Deadline()) {
      const std::chrono::nanoseconds left = std::max<std::chrono::nanoseconds>(*due - now, {});
      if (!timeout || left < *timeout) timeout = left;
    }
  }
  const int ready = poll(watched_.data(), watched_.size(), PollMillis(timeout));
  const int error = errno;
  for (std::size_t i = 0; i < own.size(); ++i) own[i].revents = ready > 0 ? watched_[i].revents : short{0};
  // A source may add or remove sources from its callback: walk a copy.
  const std::vector<WatchedSource*> told = sources_;
  for (std::size_t i = 0; i < told.size(); ++i) {
    const short revents = ready > 0 ? watched_[own.size() + i].revents : short{0};
    if (std::find(sources_.begin(), sources_.end(), told[i]) != sources_.end()) told[i]->Ready(revents);
  }
  errno = error;
  return ready;
}

}  // namespace velmaris
