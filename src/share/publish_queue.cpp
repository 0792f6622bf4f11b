/*
 * Keeps the messages in one deque whose first sent_ entries are in flight, a count that sending,
 * acknowledging, dropping and losing a connection must each keep right.
 */
#include "share/publish_queue.hpp"

#include <algorithm>
#include <utility>

namespace velmaris {

void PublishQueue::Push(QueuedMessage message) {
  // A maximum, so that a slot pushed late cannot move the window back.
  newestNanos_ = std::max(newestNanos_.value_or(message.slotNanos), message.slotNanos);
  entries_.push_back(Entry{std::move(message), std::nullopt});
  while (!entries_.empty() && entries_.front().message.slotNanos < *newestNanos_ - keptNanos_) {
    // The front entry may be in flight; without this, sent_ would point one too far and an unsent
    // message would be skipped.
    if (sent_ > 0) --sent_;
    entries_.pop_front();
    ++dropped_;
  }
}

const QueuedMessage* PublishQueue::NextToSend() const {
  if (sent_ >= entries_.size() || sent_ >= kMostInFlight) return nullptr;
  return &entries_[sent_].message;
}

void PublishQueue::MarkSent(int messageId) {
  if (sent_ >= entries_.size()) return;
  entries_[sent_].messageId = messageId;
  ++sent_;
}

void PublishQueue::Acknowledged(int messageId) {
  const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(sent_);
  const auto found =
      std::find_if(entries_.begin(), end, [messageId](const Entry& entry) { return entry.messageId == messageId; });
  // An id of a message already dropped, or of none queued here, is ignored.
  if (found == end) return;
  entries_.erase(found);
  --sent_;
}

void PublishQueue::ConnectionLost() {
  for (std::size_t index = 0; index < sent_; ++index) entries_[index].messageId.reset();
  sent_ = 0;
}

std::size_t PublishQueue::TakeDroppedCount() { return std::exchange(dropped_, 0); }

}  // namespace velmaris
