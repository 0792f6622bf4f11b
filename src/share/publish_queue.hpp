#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace velmaris {

// One message waiting for the broker's acknowledgement.
struct QueuedMessage {
  std::int64_t slotNanos = 0;  // the slot it tells of, which its age is counted from
  std::string topic;
  std::string payload;
};

// The slots on their way to the broker, oldest first. A message stays
// until the broker has acknowledged it: one sent on a connection that
// was lost before its acknowledgement is sent again on the next. While
// the broker is away the queue keeps a day of slots, counted back from
// the newest one's time; older ones go, and are counted once.
class PublishQueue {
 public:
  static constexpr std::int64_t kKeptNanos = 24LL * 3600 * 1'000'000'000;
  // Sent but not yet acknowledged, at most: enough to keep a broker
  // across the world busy, few enough that a reconnection resends little.
  static constexpr std::size_t kMostInFlight = 100;

  explicit PublishQueue(std::int64_t keptNanos = kKeptNanos) : keptNanos_(keptNanos) {}

  void Push(QueuedMessage message);

  // The next message to send now, if any: the oldest not sent on this
  // connection, while fewer than kMostInFlight wait for their
  // acknowledgement. MarkSent says under which id it went.
  const QueuedMessage* NextToSend() const;
  void MarkSent(int messageId);

  // The broker acknowledged `messageId`: its message is done.
  void Acknowledged(int messageId);

  // The connection went: every message not acknowledged is sent again.
  void ConnectionLost();

  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }

  // The messages dropped for their age since it was last asked.
  std::size_t TakeDroppedCount();

 private:
  struct Entry {
    QueuedMessage message;
    std::optional<int> messageId;  // set once sent on this connection
  };
  std::int64_t keptNanos_;
  std::deque<Entry> entries_;
  std::size_t sent_ = 0;  // entries_[0, sent_) went on this connection, unacknowledged
  std::size_t dropped_ = 0;
  std::optional<std::int64_t> newestNanos_;
};

// The pause before each try to reach the broker again: 1 s, doubled at
// each failure up to 60 s, back to 1 s once a connection stands.
class ReconnectPause {
 public:
  static constexpr std::int64_t kFirstNanos = 1'000'000'000;
  static constexpr std::int64_t kLongestNanos = 60'000'000'000;

  std::int64_t Next() {
    const std::int64_t pause = next_;
    next_ = std::min(next_ * 2, kLongestNanos);
    return pause;
  }
  void Connected() { next_ = kFirstNanos; }

 private:
  std::int64_t next_ = kFirstNanos;
};

}  // namespace velmaris
