#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmaris {

// What one read of a sound card gave, besides its samples.
struct CapturedBlock {
  std::size_t frames = 0;          // samples put into the caller's buffer (mono)
  std::size_t clippedSamples = 0;  // of them, those at the top or bottom code
  // The real-time clock's instant of the block's first sample, by the
  // device's own timestamp of its buffer; none when the device gave none.
  // This, not the moment the read returned, is what makes a beacon's
  // delay exact: the read may come any time after the samples were taken.
  std::optional<timespec> firstSampleTime;
  // The device overran before this block: samples were lost between the
  // block before and this one, and a slot over that gap is not measured.
  bool samplesLostBefore = false;
  // How many, where the timestamps on both sides tell it.
  std::optional<std::uint64_t> framesLost;
};

// Times each block of a capture by the device's timestamps, and reckons
// what an overrun lost. ALSA pairs its timestamp with the frames that were
// waiting in the buffer at that instant: the newest of them was taken then,
// so the oldest, the first one read next, that many sample periods before.
//
// A stamp that finds the device's whole buffer waiting, with no overrun
// said, does not describe the samples read: ALSA's file plugin over the
// null device, whose buffer is always full, hands over its infile's
// samples (a pipe's, as they come) in place of the null device's. Such a
// block gets no time of its own, and the owner times it by its arrival.
class CaptureTiming {
 public:
  // `bufferFrames`: the device's buffer; 0 when unknown.
  explicit CaptureTiming(int rateHz, std::uint64_t bufferFrames = 0) : rateHz_(rateHz), bufferFrames_(bufferFrames) {}

  // A read of `frames` frames, when the device had said, just before it,
  // that `waitingAtStamp` frames were in its buffer at `stamp` (none: no
  // timestamp).
  CapturedBlock Read(std::size_t frames, std::uint64_t waitingAtStamp, std::optional<timespec> stamp);

  // The device overran: the samples up to its restart are gone.
  void Overrun() { overrunPending_ = true; }

 private:
  int rateHz_;
  std::uint64_t bufferFrames_;
  bool overrunPending_ = false;
  // Where the sample after the last block read was due, in nanoseconds
  // of the real-time clock, when that block had a timestamp.
  std::optional<std::int64_t> nextDueNanos_;
};

}  // namespace velmaris
