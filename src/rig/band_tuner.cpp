#include "rig/band_tuner.hpp"

#include <poll.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "data/bands.hpp"

namespace velmaris {

namespace {

// CW, with the passband the rig itself takes for it (0).
constexpr std::string_view kListeningMode = "CW";
constexpr std::string_view kRigsOwnPassband = "0";

RigSetting ListeningSettingOf(Band band) {
  return {std::to_string(FrequencyOfBand(band).hertz), std::string(kListeningMode), std::string(kRigsOwnPassband)};
}

}  // namespace

BandTuner::BandTuner(RigClient& rig) : rig_(rig), alive_(std::make_shared<bool>(true)) {}

BandTuner::~BandTuner() { *alive_ = false; }

void BandTuner::Want(Band band) noexcept {
  if (band < 1 || band > kBandCount) return;
  // A band still waiting for a connection to go over is stale now.
  if (inFlight_ && rig_.WithdrawUnsent()) inFlight_.reset();
  // The band wanted until now goes: missed if trouble came while it was
  // wanted and it never arrived. One still out is judged by its answer.
  if (wanted_ && failedOnce_ && !everConfirmed_ && !inFlight_) CountMissed(generation_, lastFailure_);
  wanted_ = band;
  ++generation_;
  pending_ = true;
  failedOnce_ = false;
  everConfirmed_ = false;
  nextAttempt_ = Clock::now();  // a new band is worth a new connection at once
  Advance();
  // Wanted while the rig is away: it is at risk whatever comes of it.
  if (rig_.Watch().fd < 0) NoteFailure(rig_.LastError());
}

// Sends the wanted band when nothing is in flight: over the connection
// there is, or over a new one when the rig was lost and it is time to try.
void BandTuner::Advance() {
  if (!pending_ || inFlight_ || rig_.Finished()) return;
  if (!rig_.Connected() && rig_.Watch().fd < 0) {
    if (Clock::now() < nextAttempt_) return;
    nextAttempt_ = Clock::now() + kRetryInterval;
    if (!rig_.Reconnect()) {
      NoteFailure(rig_.LastError());
      return;
    }
  }
  const Band band = *wanted_;
  const std::uint64_t generation = generation_;
  pending_ = false;
  inFlight_ = generation;
  rig_.Ask(ListeningSettingOf(band),
           [alive = alive_, this, band, generation](const std::optional<std::string>& failure) {
             if (*alive) Finished(band, generation, failure);
           });
}

void BandTuner::Finished(Band band, std::uint64_t generation, const std::optional<std::string>& failure) {
  inFlight_.reset();
  if (!failure) {
    confirmed_ = Confirmation{band, Clock::now()};
    if (generation == generation_) everConfirmed_ = true;
    return;
  }
  if (generation != generation_) {
    CountMissed(generation, *failure);  // it went, and a newer band is wanted
    return;
  }
  NoteFailure(*failure);
  // A rig that refused keeps its connection and is not asked again; one
  // whose connection went gets the band once it is back.
  if (!rig_.Connected()) {
    pending_ = true;
    confirmed_.reset();
    nextAttempt_ = Clock::now() + kRetryInterval;
  }
}

// Trouble while a band is wanted and not yet taken: it counts as missed
// if it never arrives.
void BandTuner::NoteFailure(const std::string& reason) {
  if (!wanted_ || everConfirmed_) return;
  failedOnce_ = true;
  lastFailure_ = reason;
}

void BandTuner::CountMissed(std::uint64_t generation, const std::string& reason) {
  if (generation == lastCounted_) return;
  lastCounted_ = generation;
  rig_.NoteMissedTuning(reason);
}

int BandTuner::Descriptor() const { return rig_.Watch().fd; }

short BandTuner::Events() const { return rig_.Watch().events; }

std::optional<WatchedSource::Clock::time_point> BandTuner::Deadline() const {
  std::optional<Clock::time_point> due = rig_.Deadline();
  const bool waitingToReconnect = pending_ && !inFlight_ && !rig_.Finished() && rig_.Watch().fd < 0;
  if (waitingToReconnect && (!due || nextAttempt_ < *due)) due = nextAttempt_;
  return due;
}

void BandTuner::Ready(short revents) {
  const bool hadConnection = rig_.Watch().fd >= 0;
  rig_.Service(revents);
  if (hadConnection && rig_.Watch().fd < 0) NoteFailure(rig_.LastError());
  // Lost while nothing was asked: the rig that comes back is tuned again.
  if (!rig_.Connected() && rig_.Watch().fd < 0 && confirmed_ && !inFlight_) {
    confirmed_.reset();
    if (wanted_) pending_ = true;
  }
  Advance();
}

void BandTuner::ServiceNow() {
  pollfd watched = rig_.Watch();
  const int ready = watched.fd >= 0 ? poll(&watched, 1, 0) : 0;
  Ready(ready > 0 ? watched.revents : short{0});
}

// A band still to be sent when the rig is given back never reached it.
void BandTuner::Settle() {
  if (wanted_ && !everConfirmed_ && (failedOnce_ || pending_)) {
    CountMissed(generation_, failedOnce_ ? lastFailure_ : "the run ended before it was sent");
  }
}

void GiveBackRig(RigClient& rig, BandTuner& tuner, std::ostream& err) {
  rig.FinishAndGiveBack();
  tuner.Settle();
  if (const auto notice = rig.EndNotice()) err << "velmaris: " << *notice << '\n' << std::flush;
}

}  // namespace velmaris
