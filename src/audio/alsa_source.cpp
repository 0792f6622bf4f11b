/*
 * Keeps one continuous sample timeline over a sound card that may vanish and return. While
 * `capture_` is set, reads take blocks from it; once it fails with an error that means the device
 * went away, LoseDevice drops it and arms a timer, and the same Watch and Read calls then run on
 * that timer through TryAgain. Both paths advance `nextDueNanos_`, the real-time instant where the
 * next sample is due, and gaps measured from it become `lostBefore`. Other device failures leave
 * as AudioInputError.
 */
#include "audio/alsa_source.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/nanoseconds.hpp"
#include "base/printable.hpp"

namespace velmaris {

namespace {

std::int64_t RealTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return NanosOf(now);
}

// Rounds to the nearest tenth by adding half a tenth before dividing: 1'250'000'000 ns gives 13
// tenths, "1.3", while 2'000'000'000 gives 20, "2".
std::string SecondsText(std::int64_t nanos) {
  const std::int64_t tenths = (nanos + kNanosPerSecond / 20) / (kNanosPerSecond / 10);
  return tenths % 10 == 0 ? std::to_string(tenths / 10)
                          : std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

AlsaAudioSource::AlsaAudioSource(std::string_view device, int rateHz, std::int64_t retryNanos, int channel)
    : device_(device),
      label_("alsa:" + Printable(device)),
      rateHz_(rateHz),
      channel_(channel),
      retryNanos_(retryNanos) {
  try {
    Open();
  } catch (const AudioDeviceUnavailable& error) {
    throw AudioInputError(AudioFault::kNoDevice, error.what());
  }
  conversionNotice_ = capture_->ConversionNotice();
}

AlsaAudioSource::~AlsaAudioSource() = default;

void AlsaAudioSource::Open() {
  capture_ = std::make_unique<AlsaCapture>(device_, rateHz_, channel_);
  // Each opening makes a new capture, so the hook has to be handed over again.
  if (readFault_) capture_->SetReadFault(readFault_);
  buffer_.resize(capture_->PeriodFrames());
}

void AlsaAudioSource::SetReadFault(AlsaCapture::ReadFault fault) {
  readFault_ = std::move(fault);
  if (capture_) capture_->SetReadFault(readFault_);
}

void AlsaAudioSource::Watch(std::vector<pollfd>& into) const {
  if (capture_) {
    capture_->Watch(into);
  } else {
    into.push_back(pollfd{retryTimer_.Get(), POLLIN, 0});
  }
}

void AlsaAudioSource::Polled(std::span<const pollfd> polled) {
  // A timer tick is left unread here; TryAgain consumes it.
  if (!capture_) return;
  try {
    capture_->Polled(polled);
  } catch (const AudioDeviceUnavailable& error) {
    if (!DeviceWentAway(error.Error())) throw AudioInputError(AudioFault::kNoDevice, error.what());
    LoseDevice(error);
  }
}

std::optional<std::string> AlsaAudioSource::TakeNotice() {
  if (notices_.empty()) return std::nullopt;
  std::string notice = std::move(notices_.front());
  notices_.erase(notices_.begin());
  return notice;
}

AudioRead AlsaAudioSource::Read(AudioBlock& block) {
  if (!capture_) return TryAgain(block);
  try {
    return ReadCapture(block);
  } catch (const AudioDeviceUnavailable& error) {
    if (!DeviceWentAway(error.Error())) throw AudioInputError(AudioFault::kNoDevice, error.what());
    LoseDevice(error);
    return AudioRead::kNothing;
  }
}

AudioRead AlsaAudioSource::ReadCapture(AudioBlock& block) {
  const CapturedBlock captured = capture_->Read(buffer_);
  // Returning before `reopened_` and `nextDueNanos_` change keeps a pending gap for the first
  // block that has samples.
  if (captured.frames == 0) return AudioRead::kNothing;
  block.samples.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(captured.frames));
  block.rateHz = rateHz_;
  block.firstSampleNanos.reset();
  if (captured.firstSampleTime) block.firstSampleNanos = NanosOf(*captured.firstSampleTime);
  // Without timestamps an overrun's loss is unknown; one sample marks the
  // gap all the same, and the clock check puts the time right.
  block.lostBefore = 0;
  block.clippedSamples = captured.clippedSamples;
  if (captured.samplesLostBefore) block.lostBefore = static_cast<std::int64_t>(captured.framesLost.value_or(1));
  const std::int64_t length = static_cast<std::int64_t>(captured.frames) * kNanosPerSecond / rateHz_;
  // Without a stamp the start is reckoned back from now by the block's length: 800 frames at 8000
  // Hz began 100 ms ago. The block's own time stays empty, so the listener still times it.
  const std::int64_t first = block.firstSampleNanos.value_or(RealTimeNow() - length);
  // The first block of a device opened again: the time it was away.
  if (reopened_ && nextDueNanos_ && *nextDueNanos_ < first) {
    block.lostBefore += FramesBetween(*nextDueNanos_, first);
  }
  reopened_ = false;
  nextDueNanos_ = first + length;
  return AudioRead::kBlock;
}

void AlsaAudioSource::LoseDevice(const AudioDeviceUnavailable& failure) {
  // Must come before the reset, since the count goes with the capture.
  overruns_ += CurrentOverruns();
  capture_.reset();
  // Made at the first loss and kept for later ones. The monotonic clock keeps the retry interval
  // even when the real-time clock is stepped.
  if (!retryTimer_) retryTimer_.Reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!retryTimer_)
    throw AudioInputError(AudioFault::kReadFailed, label_ + ": cannot wait to open it again: " + std::strerror(errno));
  itimerspec every{};
  every.it_value = TimespecOf(retryNanos_);
  // Value and interval are equal, so the timer repeats. A zero value would disarm it, so
  // `retryNanos_` must be above zero.
  every.it_interval = every.it_value;
  timerfd_settime(retryTimer_.Get(), 0, &every, nullptr);
  // A device lost before its first block has no due time yet; TryAgain dereferences this
  // unchecked.
  if (!nextDueNanos_) nextDueNanos_ = RealTimeNow();
  notices_.push_back(std::string(failure.what()) +
                     "; the device is gone: its slots are not measured, and it is opened again every " +
                     SecondsText(retryNanos_) + " s until it is back");
}

// At each tick of the retry timer: the time since the last block as
// samples lost, and one try to open the device again.
AudioRead AlsaAudioSource::TryAgain(AudioBlock& block) {
  std::uint64_t ticks = 0;
  // The read also clears the tick, letting the next wait sleep. Several missed ticks arrive as one
  // count, which does no harm because the loss is measured by the clock.
  if (::read(retryTimer_.Get(), &ticks, sizeof ticks) != static_cast<ssize_t>(sizeof ticks)) return AudioRead::kNothing;
  const std::int64_t now = RealTimeNow();
  block.samples.clear();
  block.clippedSamples = 0;
  block.rateHz = rateHz_;
  block.firstSampleNanos = now;
  block.lostBefore = FramesBetween(*nextDueNanos_, now);
  // Advances by whole frames, not to `now`, so the remainder carries over: at 8000 Hz,
  // 2'000'100'000 ns gives 16000 frames and leaves 100'000 ns for the next try.
  nextDueNanos_ = *nextDueNanos_ + block.lostBefore * kNanosPerSecond / rateHz_;
  try {
    if (openFault_) {
      if (const int error = openFault_(); error < 0) throw AudioDeviceUnavailable(label_, error);
    }
    Open();
  } catch (const AudioDeviceUnavailable&) {
    capture_.reset();
    return block.lostBefore > 0 ? AudioRead::kBlock : AudioRead::kNothing;
  }
  itimerspec stop{};
  timerfd_settime(retryTimer_.Get(), 0, &stop, nullptr);
  // Tells ReadCapture to add the time from this try to the first captured sample.
  reopened_ = true;
  notices_.push_back(label_ + ": the device is back; listening goes on");
  return block.lostBefore > 0 ? AudioRead::kBlock : AudioRead::kNothing;
}

std::int64_t AlsaAudioSource::FramesBetween(std::int64_t fromNanos, std::int64_t toNanos) const {
  if (toNanos <= fromNanos) return 0;
  const std::int64_t span = toNanos - fromNanos;
  // Whole seconds are split off so that the product with the rate stays small; at 48000 Hz,
  // multiplying the full span would overflow 64 bits after about 53 hours. The result rounds down.
  const std::int64_t seconds = span / kNanosPerSecond;
  return seconds * rateHz_ + (span - seconds * kNanosPerSecond) * rateHz_ / kNanosPerSecond;
}

}  // namespace velmaris
