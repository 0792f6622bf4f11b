#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "platform/watched_source.hpp"
#include "share/broker_session.hpp"
#include "share/first_answer.hpp"
#include "share/publish_queue.hpp"
#include "share/slot_keys.hpp"
#include "share/slot_message.hpp"

namespace velmaris {

// Takes every listener's slots from the broker, each once, and hands them
// to `take`. Messages that are no slot of ours are counted and dropped,
// and said on `err` at most once a minute. A connection that ends is
// tried again as the publisher's is.
class SlotGatherer final : public OneDescriptorSource {
 public:
  using Take = std::function<void(const SlotMessage&)>;

  SlotGatherer(const BrokerSettings& settings, Take take, std::ostream& err);

  // A slot already in the log, which is not written again.
  void Remember(const std::string& listener, std::int64_t startNanos, Band band) {
    (void)keys_.FirstTime(listener, startNanos, band);
  }

  // As SlotPublisher::Start: 0, or 69 after one line.
  int Start();

  // A watched source: the broker's socket (-1: none now), the latest the
  // wait may last, and what poll() found (0 after a timeout).
  int Descriptor() const override { return Watched().fd; }
  short Events() const override { return Watched().events; }
  std::optional<Clock::time_point> Deadline() const override;
  void Ready(short revents) override;

  // The end: what was dropped and not yet said, said; the connection left.
  void Finish();

  std::size_t Dropped() const { return droppedTotal_; }

  static constexpr std::chrono::seconds kDropReportPeriod{60};

 private:
  pollfd Watched() const;
  void Message(std::string_view topic, std::string_view payload);
  void Lost(const std::string& reason, bool refusedLogin);
  void SayDropped();

  BrokerSettings settings_;
  std::string name_;
  Take take_;
  std::ostream& err_;
  SlotKeys keys_;
  ReconnectPause pause_;
  std::optional<BrokerSession> session_;
  std::optional<Clock::time_point> nextTry_;
  Clock::time_point lastService_ = Clock::now();
  FirstAnswer firstAnswer_;
  bool away_ = false;
  std::size_t droppedUnsaid_ = 0;
  std::size_t droppedTotal_ = 0;
  std::string lastDropReason_;
  std::optional<Clock::time_point> lastDropSaid_;
};

}  // namespace velmaris
