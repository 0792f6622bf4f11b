#include "audio/capture_timing.hpp"

#include <cmath>

#include "base/nanoseconds.hpp"

namespace velmaris {

namespace {

std::int64_t FramesToNanos(std::uint64_t frames, int rateHz) {
  return static_cast<std::int64_t>(frames) * kNanosPerSecond / rateHz;
}

}  // namespace

CapturedBlock CaptureTiming::Read(std::size_t frames, std::uint64_t waitingAtStamp, std::optional<timespec> stamp) {
  CapturedBlock block;
  block.frames = frames;
  block.samplesLostBefore = overrunPending_;
  std::optional<std::int64_t> firstNanos;
  if (stamp && (bufferFrames_ == 0 || waitingAtStamp < bufferFrames_)) {
    firstNanos = NanosOf(*stamp) - FramesToNanos(waitingAtStamp, rateHz_);
    block.firstSampleTime = TimespecOf(*firstNanos);
  }
  if (overrunPending_ && firstNanos && nextDueNanos_) {
    // The gap between where this block was due and where it stands. An
    // overrun loses at least one sample, whatever a timestamp's jitter says.
    const double gapFrames = static_cast<double>(*firstNanos - *nextDueNanos_) * rateHz_ / kNanosPerSecond;
    const auto rounded = std::llround(gapFrames);
    block.framesLost = rounded < 1 ? 1 : static_cast<std::uint64_t>(rounded);
  }
  overrunPending_ = false;
  if (firstNanos) {
    nextDueNanos_ = *firstNanos + FramesToNanos(frames, rateHz_);
  } else {
    nextDueNanos_.reset();
  }
  return block;
}

}  // namespace velmaris
