#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "listen/slot_hearing.hpp"

namespace velmaris {

// One whole slot cut from the audio.
struct CutSlot {
  std::int64_t startNanos = 0;  // the slot's start, a whole ten seconds of UTC
  SlotAudio audio;              // valid only during the call that hands it over
  // False when samples were lost inside the slot, or its time was taken
  // again within it: it cannot be measured.
  bool measured = true;
  // Every sample of the slot itself is zero.
  bool silent = false;
};

// Cuts a stream of samples into the ten-second slots of UTC, each with
// up to a second of the audio before it (or as many as asked), and hands
// each slot over once its last sample is in. The time of every sample is
// counted from the time of the first one; Retime moves that count, from
// the next sample on, when it has drifted.
// It keeps the slot, its lead-in and a second more in a ring, so that its
// memory stays the same however long the input runs.
class SlotCutter {
 public:
  using SlotSink = std::function<void(const CutSlot&)>;

  static constexpr std::int64_t kLeadInNanos = 1'000'000'000;

  // `firstSampleNanos`: the UTC instant of the first sample.
  SlotCutter(int rateHz, std::int64_t firstSampleNanos, int leadInSeconds = 1);

  // Takes the next samples, after `lostBefore` samples that the source
  // lost; hands every slot that becomes whole to `sink`, in order.
  void Append(std::span<const float> samples, std::int64_t lostBefore, const SlotSink& sink);

  // The UTC instant of the sample at `index` (counted from the first).
  std::int64_t TimeOfSample(std::int64_t index) const;
  // The index of the first sample at or after `nanos`, by the latest
  // time that reaches it.
  std::int64_t FirstSampleAtOrAfter(std::int64_t nanos) const;
  // Samples taken so far, lost ones included.
  std::int64_t SampleCount() const { return count_; }
  // Moves the time of the samples from the next one on by `nanos`. A slot
  // that holds samples of both times is not measured, whatever it holds,
  // and the slots after it are cut by the new time; a slot already handed
  // over is not handed over again.
  void Retime(std::int64_t nanos);

  int RateHz() const { return rate_; }

 private:
  // The time of the samples from `fromIndex` on: sample 0 would be at
  // `firstNanos`.
  struct TimeBase {
    std::int64_t fromIndex;
    std::int64_t firstNanos;
  };
  std::int64_t TimeUnder(const TimeBase& base, std::int64_t index) const;
  std::int64_t IndexUnder(const TimeBase& base, std::int64_t nanos) const;
  std::int64_t IndexAt(std::int64_t nanos) const;
  void Put(std::span<const float> samples, bool lost);
  void HandOverWholeSlots(const SlotSink& sink);
  bool LostWithin(std::int64_t from, std::int64_t to) const;
  bool RetimedWithin(std::int64_t from, std::int64_t to) const;

  int rate_;
  int leadInSeconds_;
  std::deque<TimeBase> bases_;  // the latest last; those of samples no longer kept go
  std::int64_t count_ = 0;
  std::vector<float> ring_;
  std::vector<float> slot_;  // the slot handed over, reused
  std::optional<std::int64_t> lastHandedOver_;
  std::deque<std::pair<std::int64_t, std::int64_t>> lost_;  // [from, to) sample ranges
};

// Watches the time the sample count gives against the computer's clock.
// Each block tells how far its samples lag the time the count gives them
// (positive: later than counted). A pipe tells when a block arrived, never
// when it was sampled, and a late read only makes a block look later: so
// the least lag over a second of samples is what the sound card's own
// clock says. When that is more than kMostDriftNanos either way, the
// count is to be moved by it.
class DriftWatch {
 public:
  static constexpr std::int64_t kMostDriftNanos = 50'000'000;

  // The lag of the block whose samples end at sample `index`; the drift
  // to retime by once a second of samples has been seen and it is too far.
  std::optional<std::int64_t> Observe(std::int64_t index, std::int64_t lagNanos, int rateHz);

 private:
  std::optional<std::int64_t> leastLag_;
  std::int64_t windowStart_ = 0;
};

}  // namespace velmaris
