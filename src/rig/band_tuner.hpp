#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "data/schedule.hpp"
#include "platform/receiver.hpp"
#include "platform/watched_source.hpp"
#include "rig/rig_client.hpp"

namespace velmaris {

// Keeps the rig on the band the program wants: it holds the wanted band
// and the band the rig last confirmed, and sends only the difference,
// one request in flight at a time. Bands wanted while a request is out
// collapse to the last; a rig that was lost is reconnected (at most every
// kRetryInterval) and tuned to the wanted band again as soon as it is
// back, with nothing asked. Every band is listened to in CW with the
// rig's own passband for it: in a sideband mode the beacon's carrier
// would sit at zero beat, unheard.
//
// It is a watched source: whoever waits (the terminal, a poll loop of its
// own) adds it to its WatchedSources, and Ready does its work; a loop
// that does not poll calls ServiceNow instead. The rig stays the
// caller's; GiveBackRig ends both.
//
//   BandTuner tuner(rig);
//   sources.Add(tuner);
//   tuner.Want(3);                                  // returns at once
//   ... sources.Wait(own, timeout) ...
//   if (auto c = tuner.Confirmed(); c && c->band == 3 && c->at <= slotStart) ...
class BandTuner final : public OneDescriptorSource, public Receiver {
 public:
  static constexpr std::chrono::milliseconds kRetryInterval{500};

  // The band the rig took, and when its last reply said so.
  struct Confirmation {
    Band band = 0;
    Clock::time_point at{};
  };

  explicit BandTuner(RigClient& rig);
  ~BandTuner() override;
  BandTuner(const BandTuner&) = delete;
  BandTuner& operator=(const BandTuner&) = delete;

  // Asks for band 1-5 anew, even the band the rig stands on (a listener
  // who turned the dial asks it back so); any other number is ignored.
  // Sent at once when nothing is in flight; never waits, never raises.
  void Want(Band band) noexcept;
  void TuneToBand(int band) noexcept override { Want(band); }

  std::optional<Band> Wanted() const { return wanted_; }
  // The band of the latest request the rig took, while the connection
  // that took it lasts; none before, and none once the rig is lost.
  std::optional<Confirmation> Confirmed() const { return confirmed_; }
  // The rig stands on the wanted band, as far as its replies tell.
  bool OnWantedBand() const { return confirmed_ && wanted_ && confirmed_->band == *wanted_ && !pending_; }
  bool InFlight() const { return inFlight_.has_value(); }

  // WatchedSource: the rig's socket, its reply deadline or the next
  // attempt to reach a lost rig.
  int Descriptor() const override;
  short Events() const override;
  std::optional<Clock::time_point> Deadline() const override;
  void Ready(short revents) override;
  // What has come from the rig by now, without sleeping.
  void ServiceNow();

  // Counts the wanted band as missed if the rig never took it after a
  // failure; called once, at the end (GiveBackRig does).
  void Settle();

 private:
  void Advance();
  void Finished(Band band, std::uint64_t generation, const std::optional<std::string>& failure);
  void NoteFailure(const std::string& reason);
  void CountMissed(std::uint64_t generation, const std::string& reason);

  RigClient& rig_;
  std::optional<Band> wanted_;
  std::uint64_t generation_ = 0;           // of the wanted band: each Want counts one up
  bool pending_ = false;                   // the wanted band is still to be sent
  bool failedOnce_ = false;                // trouble came while the band was wanted
  std::string lastFailure_;                // why
  bool everConfirmed_ = false;             // the rig took the wanted band at least once
  std::uint64_t lastCounted_ = 0;          // the generation last counted as missed
  std::optional<std::uint64_t> inFlight_;  // the generation of the request out
  std::optional<Confirmation> confirmed_;
  Clock::time_point nextAttempt_{};
  std::shared_ptr<bool> alive_;  // a reply after the tuner is gone finds it false
};

// Gives the rig back (FinishAndGiveBack, which lets the request in flight
// end), settles the tuner's count, then writes the rig's end notice, if it
// has one, as a line on `err`. The one way every mode with --rig ends.
void GiveBackRig(RigClient& rig, BandTuner& tuner, std::ostream& err);

}  // namespace velmaris
