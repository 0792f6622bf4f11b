#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "platform/watched_source.hpp"
#include "share/broker_session.hpp"
#include "share/first_answer.hpp"
#include "share/publish_queue.hpp"
#include "share/slot_message.hpp"

namespace velmaris {

// Sends each slot a listener hears to the broker, and the listener's
// status: "online" once connected, "offline" at the end (and, as the
// broker's last will, should the connection end without a word). The
// listening never waits for it: a slot goes into the queue, and from
// there to the broker when it is there. A connection that ends is tried
// again after a pause that grows from 1 s to 60 s; its going and coming
// back are said once each on `err`.
class SlotPublisher final : public OneDescriptorSource {
 public:
  SlotPublisher(const BrokerSettings& settings, std::string listener, std::ostream& err);

  // Connects, waiting at most FirstAnswer::kLongest for the broker: 0, or after
  // one line on `err` naming the broker and why, the status to end with
  // (69: unreachable, the login refused, a certificate that fails).
  int Start();

  void Publish(const SlotMessage& message);

  // A watched source: what the caller's wait watches (-1: nothing now),
  // the latest it may sleep, and what to call with poll()'s answer (0
  // after a timeout).
  int Descriptor() const override { return Watched().fd; }
  short Events() const override { return Watched().events; }
  std::optional<Clock::time_point> Deadline() const override;
  void Ready(short revents) override;
  // For a caller that does not wait: takes what the socket has now.
  void ServiceNow();

  // The end of the run: sends what is queued and the status "offline" for
  // at most `most`, then leaves; says on `err` how many slots were left.
  void Finish(std::chrono::milliseconds most);

  std::size_t Queued() const { return queue_.Size(); }

  static constexpr std::chrono::milliseconds kLongestFinish{2000};

 private:
  pollfd Watched() const;
  void Connected();
  void Lost(const std::string& reason, bool refusedLogin);
  void SendQueued();
  void TryAgainLater();
  void SayDropped();

  BrokerSettings settings_;
  std::string listener_;
  std::string name_;  // the broker, as the lines on `err` name it
  std::ostream& err_;
  PublishQueue queue_;
  ReconnectPause pause_;
  std::optional<BrokerSession> session_;
  std::optional<Clock::time_point> nextTry_;  // when to connect again
  Clock::time_point lastService_ = Clock::now();
  FirstAnswer firstAnswer_;
  bool away_ = false;             // its going has been said, its coming back not yet
  std::optional<int> offlineId_;  // the status "offline", until acknowledged
  bool offlineAcknowledged_ = false;
};

}  // namespace velmaris
