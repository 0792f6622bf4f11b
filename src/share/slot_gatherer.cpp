/*
 * Receives messages through a broker session's callbacks, decodes them and hands the slots not
 * seen before to a consumer. Start() blocks until the first connection is settled; after that the
 * caller's poll loop drives it through Deadline() and Ready(). The ways a connection ends meet in
 * Lost(), which sets nextTry_ for Ready() to act on later.
 */
#include "share/slot_gatherer.hpp"

#include <algorithm>

#include "base/exit_status.hpp"

namespace velmaris {

namespace {

constexpr auto kServicePeriod = std::chrono::seconds(10);

}  // namespace

SlotGatherer::SlotGatherer(const BrokerSettings& settings, Take take, std::ostream& err)
    : settings_(settings), name_(BrokerName(settings.url)), take_(std::move(take)), err_(err) {
  BrokerSession::Callbacks callbacks;
  callbacks.connected = [this] {
    firstAnswer_.Connected();
    pause_.Connected();
    // Asked for on each connection. firstAnswer_ already counts as connected, so a refusal here
    // leads to a later try and not to a failed start.
    if (!session_->Subscribe(SlotsSubscription(settings_.url.prefix))) {
      Lost("the subscription was refused", false);
      return;
    }
    if (away_) {
      away_ = false;
      err_ << "velmaris: " << name_ << ": connected again\n";
    }
  };
  callbacks.ended = [this](const std::string& reason, bool refusedLogin) { Lost(reason, refusedLogin); };
  callbacks.message = [this](std::string_view topic, std::string_view payload) { Message(topic, payload); };
  session_.emplace(settings_, std::move(callbacks));
}

int SlotGatherer::Start() {
  if (const auto failed = session_->Connect()) {
    err_ << "velmaris: " << name_ << ": " << *failed << '\n';
    return kExitUnavailable;
  }
  return firstAnswer_.Await(*this, name_, err_);
}

pollfd SlotGatherer::Watched() const { return pollfd{session_->Descriptor(), session_->Events(), 0}; }

std::optional<SlotGatherer::Clock::time_point> SlotGatherer::Deadline() const {
  std::optional<Clock::time_point> deadline;
  if (nextTry_) deadline = nextTry_;
  if (!nextTry_ && session_->Descriptor() >= 0) deadline = lastService_ + kServicePeriod;
  // The first drop is said at once by Ready(); later ones wait: after a report at 0 s, a drop at
  // 20 s is said at 60 s.
  if (droppedUnsaid_ > 0 && lastDropSaid_) {
    const auto sayAt = *lastDropSaid_ + kDropReportPeriod;
    deadline = deadline ? std::min(*deadline, sayAt) : sayAt;
  }
  return deadline;
}

void SlotGatherer::Ready(short revents) {
  lastService_ = Clock::now();
  if (session_->Descriptor() >= 0) session_->Service(revents);
  // Looked at after Service(), which may itself end the connection and set a time, and cleared
  // before Connect(), whose failure sets the next one.
  if (nextTry_ && Clock::now() >= *nextTry_) {
    nextTry_.reset();
    if (const auto failed = session_->Connect()) Lost(*failed, false);
  }
  if (droppedUnsaid_ > 0 && (!lastDropSaid_ || Clock::now() >= *lastDropSaid_ + kDropReportPeriod)) SayDropped();
}

void SlotGatherer::Finish() {
  if (droppedUnsaid_ > 0) SayDropped();
  session_->Disconnect();
}

void SlotGatherer::Message(std::string_view topic, std::string_view payload) {
  auto decoded = DecodeSlotMessage(settings_.url.prefix, topic, payload);
  if (auto* fault = std::get_if<MessageFault>(&decoded)) {
    ++droppedUnsaid_;
    ++droppedTotal_;
    lastDropReason_ = std::move(fault->reason);
    return;
  }
  const SlotMessage& message = std::get<SlotMessage>(decoded);
  // FirstTime() also records the slot, so a repeat, or one given to Remember(), stops here.
  if (keys_.FirstTime(message.listener, message.startNanos, message.band)) take_(message);
}

void SlotGatherer::Lost(const std::string& reason, bool refusedLogin) {
  if (firstAnswer_.Failed(reason, refusedLogin)) return;
  // Said once per outage, however many tries fail.
  if (!away_) {
    away_ = true;
    err_ << "velmaris: " << name_ << ": " << reason << "; it is tried again, the log is kept open\n";
  }
  // Failures in a row wait 1, 2, 4, 8, 16, 32 and then 60 s.
  nextTry_ = Clock::now() + std::chrono::nanoseconds(pause_.Next());
}

void SlotGatherer::SayDropped() {
  err_ << "velmaris: " << name_ << ": " << droppedUnsaid_
       << (droppedUnsaid_ == 1 ? " message that is no slot was" : " messages that are no slots were")
       << " dropped (the last: " << lastDropReason_ << ")\n";
  droppedUnsaid_ = 0;
  lastDropSaid_ = Clock::now();
}

}  // namespace velmaris
