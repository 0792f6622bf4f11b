#include "audio/capture_timing.hpp"

#include <cmath>

namespace velmaris {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int64_t ToNanos(const timespec& instant) {
  return static_cast<std::int64_t>(instant.tv_sec) * kNanosPerSecond + instant.tv_nsec;
}

timespec FromNanos(std::int64_t nanos) {
  std::int64_t seconds = nanos / kNanosPerSecond;
  std::int64_t rest = nanos % kNanosPerSecond;
  if (rest < 0) {
    rest += kNanosPerSecond;
    seconds -= 1;
  }
  timespec instant{};
  instant.tv_sec = static_cast<time_t>(seconds);
  instant.tv_nsec = static_cast<long>(rest);
  return instant;
}

std::int64_t FramesToNanos(std::uint64_t frames, int rateHz) {
  return static_cast<std::int64_t>(frames) * kNanosPerSecond / rateHz;
}

}  // namespace

CapturedBlock CaptureTiming::Read(std::size_t frames, std::uint64_t waitingAtStamp, std::optional<timespec> stamp) {
  CapturedBlock block;
  block.frames = frames;
  block.samplesLostBefore = overrunPending_;
  std::optional<std::int64_t> firstNanos;
  if (stamp) {
    firstNanos = ToNanos(*stamp) - FramesToNanos(waitingAtStamp, rateHz_);
    block.firstSampleTime = FromNanos(*firstNanos);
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
