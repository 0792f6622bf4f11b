/*
 * Queues slots and sends them to the broker, keeping each until it is acknowledged or too old.
 * Session callbacks and the caller's poll loop share the queue: Publish(), Ready() and Connected()
 * end in SendQueued(), which fills the free places in flight. A lost connection puts the
 * unacknowledged ones back to unsent, and nextTry_ tells Deadline() and Ready() when to connect
 * again. A status topic says online or offline beside the slots.
 */
#include "share/slot_publisher.hpp"

#include <algorithm>

#include "base/exit_status.hpp"

namespace velmaris {

namespace {

constexpr std::string_view kOnline = "online";
constexpr std::string_view kOffline = "offline";
// The library keeps the connection alive when it is served this often.
constexpr auto kServicePeriod = std::chrono::seconds(10);

}  // namespace

SlotPublisher::SlotPublisher(const BrokerSettings& settings, std::string listener, std::ostream& err)
    : settings_(settings), listener_(std::move(listener)), name_(BrokerName(settings.url)), err_(err) {
  // Set before the session is made from settings_ below. By MQTT's will, the broker itself
  // publishes offline when the connection breaks without a proper disconnect.
  settings_.willTopic = StatusTopic(settings_.url.prefix, listener_);
  settings_.willPayload = std::string(kOffline);
  BrokerSession::Callbacks callbacks;
  callbacks.connected = [this] { Connected(); };
  callbacks.ended = [this](const std::string& reason, bool refusedLogin) { Lost(reason, refusedLogin); };
  callbacks.acknowledged = [this](int messageId) {
    // The offline message's id matches no queued entry, so the queue ignores it.
    if (offlineId_ == messageId) offlineAcknowledged_ = true;
    queue_.Acknowledged(messageId);
  };
  session_.emplace(settings_, std::move(callbacks));
}

int SlotPublisher::Start() {
  if (const auto failed = session_->Connect()) {
    err_ << "velmaris: " << name_ << ": " << *failed << '\n';
    return kExitUnavailable;
  }
  return firstAnswer_.Await(*this, name_, err_);
}

void SlotPublisher::Publish(const SlotMessage& message) {
  queue_.Push(QueuedMessage{message.startNanos, SlotTopic(settings_.url.prefix, message), EncodeSlotMessage(message)});
  SendQueued();
}

pollfd SlotPublisher::Watched() const { return pollfd{session_->Descriptor(), session_->Events(), 0}; }

std::optional<SlotPublisher::Clock::time_point> SlotPublisher::Deadline() const {
  if (nextTry_) return nextTry_;
  if (session_->Descriptor() >= 0) return lastService_ + kServicePeriod;
  return std::nullopt;
}

void SlotPublisher::Ready(short revents) {
  lastService_ = Clock::now();
  if (session_->Descriptor() >= 0) session_->Service(revents);
  // Cleared before Connect(), because Lost() sets the next time when that fails; cleared after it,
  // the tries would stop.
  if (nextTry_ && Clock::now() >= *nextTry_) {
    nextTry_.reset();
    if (const auto failed = session_->Connect()) Lost(*failed, false);
  }
  SendQueued();
}

void SlotPublisher::ServiceNow() {
  pollfd watched = Watched();
  if (watched.fd < 0) {
    if (nextTry_ && Clock::now() >= *nextTry_) Ready(0);
    return;
  }
  if (::poll(&watched, 1, 0) > 0 || (nextTry_ && Clock::now() >= *nextTry_)) Ready(watched.revents);
}

void SlotPublisher::Finish(std::chrono::milliseconds most) {
  const auto deadline = Clock::now() + most;
  nextTry_.reset();
  if (session_->IsConnected()) {
    // A proper disconnect makes the broker discard the will, so offline is published here
    // explicitly.
    offlineId_ = session_->Publish(StatusTopic(settings_.url.prefix, listener_), kOffline, true);
    // Waits for the acknowledgements of the slots and of offline, the latter only if it could be
    // sent.
    while (session_->IsConnected() && (!queue_.Empty() || (offlineId_ && !offlineAcknowledged_))) {
      const auto now = Clock::now();
      if (now >= deadline) break;
      pollfd watched = Watched();
      const int ready = ::poll(&watched, 1, PollMilliseconds(deadline - now));
      // Service() and not Ready(), so that a connection lost here ends the loop and is not tried
      // again.
      session_->Service(ready > 0 ? watched.revents : short{0});
      SendQueued();
    }
    session_->Disconnect();
  }
  SayDropped();
  if (!queue_.Empty()) {
    err_ << "velmaris: " << name_ << ": " << queue_.Size() << (queue_.Size() == 1 ? " slot was" : " slots were")
         << " not sent: the broker " << (away_ ? "is away" : "did not take them in time") << '\n';
  }
}

void SlotPublisher::Connected() {
  firstAnswer_.Connected();
  pause_.Connected();
  // Said on each connection, since the broker may have published the will's offline after the last
  // one broke.
  session_->Publish(StatusTopic(settings_.url.prefix, listener_), kOnline, true);
  if (away_) {
    away_ = false;
    err_ << "velmaris: " << name_ << ": connected again; " << queue_.Size()
         << (queue_.Size() == 1 ? " slot waiting is" : " slots waiting are") << " sent now\n";
    SayDropped();
  }
  SendQueued();
}

void SlotPublisher::Lost(const std::string& reason, bool refusedLogin) {
  // The ids belong to the connection that ended, so they are forgotten before a new one hands out
  // its own.
  queue_.ConnectionLost();
  offlineId_.reset();
  // Before the first connection the caller is waiting in Start().
  if (firstAnswer_.Failed(reason, refusedLogin)) return;
  if (!away_) {
    away_ = true;
    err_ << "velmaris: " << name_ << ": " << reason
         << "; the slots are kept (a day of them) and the broker is tried again, the listening goes on\n";
  }
  TryAgainLater();
}

void SlotPublisher::TryAgainLater() { nextTry_ = Clock::now() + std::chrono::nanoseconds(pause_.Next()); }

void SlotPublisher::SendQueued() {
  while (session_->IsConnected()) {
    const QueuedMessage* next = queue_.NextToSend();
    if (next == nullptr) return;
    const auto messageId = session_->Publish(next->topic, next->payload, false);
    // Without an id the message is not marked sent, so the next call offers it again.
    if (!messageId) return;
    queue_.MarkSent(*messageId);
  }
}

void SlotPublisher::SayDropped() {
  if (const std::size_t dropped = queue_.TakeDroppedCount(); dropped > 0) {
    err_ << "velmaris: " << name_ << ": " << dropped << (dropped == 1 ? " slot" : " slots")
         << " older than 24 h went unsent while the broker was away\n";
  }
}

}  // namespace velmaris
