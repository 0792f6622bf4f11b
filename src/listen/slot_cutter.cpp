#include "listen/slot_cutter.hpp"

#include <algorithm>
#include <cmath>

#include "base/nanoseconds.hpp"

namespace velmaris {

namespace {

// The ring holds the slot, its lead-in and a second of new audio.
constexpr int kNewAudioSeconds = 1;

}  // namespace

SlotCutter::SlotCutter(int rateHz, std::int64_t firstSampleNanos, int leadInSeconds)
    : rate_(rateHz),
      leadInSeconds_(leadInSeconds),
      bases_{TimeBase{0, firstSampleNanos}},
      ring_(
          static_cast<std::size_t>(rateHz) * static_cast<std::size_t>(kSlotSeconds + leadInSeconds + kNewAudioSeconds),
          0.0F) {
  slot_.reserve(static_cast<std::size_t>(rateHz) * static_cast<std::size_t>(kSlotSeconds + leadInSeconds));
}

std::int64_t SlotCutter::TimeUnder(const TimeBase& base, std::int64_t index) const {
  // Whole seconds and the rest apart, so that a day of samples at 48 kHz
  // cannot overflow.
  const std::int64_t seconds = FloorDiv(index, rate_);
  const std::int64_t rest = index - seconds * rate_;
  return base.firstNanos + seconds * kNanosPerSecond + rest * kNanosPerSecond / rate_;
}

std::int64_t SlotCutter::IndexUnder(const TimeBase& base, std::int64_t nanos) const {
  const std::int64_t since = nanos - base.firstNanos;
  const std::int64_t seconds = FloorDiv(since, kNanosPerSecond);
  const std::int64_t rest = since - seconds * kNanosPerSecond;
  // The nearest sample.
  return seconds * rate_ + (rest * rate_ + kNanosPerSecond / 2) / kNanosPerSecond;
}

std::int64_t SlotCutter::TimeOfSample(std::int64_t index) const {
  auto base = bases_.rbegin();
  while (std::next(base) != bases_.rend() && base->fromIndex > index) ++base;
  return TimeUnder(*base, index);
}

// The sample at `nanos` by the latest time that reaches it; an instant
// that a retime forward skipped falls on the first sample of the new time.
std::int64_t SlotCutter::IndexAt(std::int64_t nanos) const {
  std::optional<std::int64_t> next;  // where the time after the one tried starts
  for (auto base = bases_.rbegin(); base != bases_.rend(); ++base) {
    const std::int64_t index = IndexUnder(*base, nanos);
    if (index >= base->fromIndex || std::next(base) == bases_.rend()) return next ? std::min(index, *next) : index;
    next = base->fromIndex;
  }
  return 0;  // never: there is always a time
}

std::int64_t SlotCutter::FirstSampleAtOrAfter(std::int64_t nanos) const {
  std::int64_t index = IndexAt(nanos);
  auto base = bases_.rbegin();
  while (std::next(base) != bases_.rend() && base->fromIndex > index) ++base;
  while (TimeUnder(*base, index) < nanos) ++index;
  while (index - 1 >= base->fromIndex && TimeUnder(*base, index - 1) >= nanos) --index;
  return index;
}

void SlotCutter::Put(std::span<const float> samples, bool lost) {
  const auto size = static_cast<std::int64_t>(ring_.size());
  if (lost) lost_.emplace_back(count_, count_ + static_cast<std::int64_t>(samples.size()));
  for (const float sample : samples) {
    ring_[static_cast<std::size_t>(count_ % size)] = sample;
    ++count_;
  }
  while (!lost_.empty() && lost_.front().second < count_ - size) lost_.pop_front();
  while (bases_.size() > 1 && bases_[1].fromIndex <= count_ - size) bases_.pop_front();
}

void SlotCutter::Retime(std::int64_t nanos) { bases_.push_back(TimeBase{count_, bases_.back().firstNanos + nanos}); }

bool SlotCutter::RetimedWithin(std::int64_t from, std::int64_t to) const {
  return std::any_of(bases_.begin(), bases_.end(),
                     [&](const TimeBase& base) { return base.fromIndex > from && base.fromIndex < to; });
}

bool SlotCutter::LostWithin(std::int64_t from, std::int64_t to) const {
  return std::any_of(lost_.begin(), lost_.end(),
                     [&](const auto& range) { return range.first < to && range.second > from; });
}

void SlotCutter::HandOverWholeSlots(const SlotSink& sink) {
  const std::int64_t kept = std::max<std::int64_t>(0, count_ - static_cast<std::int64_t>(ring_.size()));
  const std::int64_t slotSamples = static_cast<std::int64_t>(rate_) * kSlotSeconds;
  const std::int64_t leadSamples = static_cast<std::int64_t>(rate_) * leadInSeconds_;
  for (;;) {
    // The first slot whose start is still in the ring and not yet handed over.
    std::int64_t start = SlotStartAtOrAfter(TimeOfSample(kept));
    if (lastHandedOver_ && start <= *lastHandedOver_) start = *lastHandedOver_ + kSlotNanos;
    const std::int64_t first = IndexAt(start);
    if (first < kept) {
      // Rounding put the start just before the oldest sample kept.
      lastHandedOver_ = start;
      continue;
    }
    if (first + slotSamples > count_) return;
    const std::int64_t from = std::max(kept, first - leadSamples);
    slot_.clear();
    const auto size = static_cast<std::int64_t>(ring_.size());
    bool silent = true;
    for (std::int64_t index = from; index < first + slotSamples; ++index) {
      const float sample = ring_[static_cast<std::size_t>(index % size)];
      if (index >= first && sample != 0.0F) silent = false;
      slot_.push_back(sample);
    }
    CutSlot cut;
    cut.startNanos = start;
    cut.audio = SlotAudio{slot_, rate_, static_cast<std::size_t>(first - from)};
    cut.measured = !LostWithin(first, first + slotSamples) && !RetimedWithin(first, first + slotSamples);
    cut.silent = silent;
    lastHandedOver_ = start;
    sink(cut);
  }
}

void SlotCutter::Append(std::span<const float> samples, std::int64_t lostBefore, const SlotSink& sink) {
  // A second at a time: the ring keeps a second beyond a slot and its
  // lead-in, and every slot made whole is handed over before more comes.
  const auto step = static_cast<std::size_t>(rate_);
  const std::vector<float> silence(
      std::min<std::size_t>(step, static_cast<std::size_t>(std::max<std::int64_t>(lostBefore, 0))), 0.0F);
  for (std::int64_t left = lostBefore; left > 0;) {
    const auto part = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(step)));
    Put(std::span<const float>(silence).first(part), true);
    left -= static_cast<std::int64_t>(part);
    HandOverWholeSlots(sink);
  }
  while (!samples.empty()) {
    const std::size_t part = std::min(step, samples.size());
    Put(samples.first(part), false);
    samples = samples.subspan(part);
    HandOverWholeSlots(sink);
  }
}

std::optional<std::int64_t> DriftWatch::Observe(std::int64_t index, std::int64_t lagNanos, int rateHz) {
  leastLag_ = leastLag_ ? std::min(*leastLag_, lagNanos) : lagNanos;
  if (index - windowStart_ < rateHz) return std::nullopt;
  windowStart_ = index;
  const std::int64_t drift = *leastLag_;
  leastLag_.reset();
  if (drift >= -kMostDriftNanos && drift <= kMostDriftNanos) return std::nullopt;
  return drift;
}

}  // namespace velmaris
