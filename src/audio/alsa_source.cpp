#include "audio/alsa_source.hpp"

#include "base/exit_status.hpp"
#include "base/nanoseconds.hpp"

namespace velmaris {

AlsaAudioSource::AlsaAudioSource(std::string_view device, int rateHz, int channel) try
    : capture_(device, rateHz, channel) {
  buffer_.resize(capture_.PeriodFrames());
} catch (const AudioDeviceUnavailable& error) {
  throw AudioInputError(kExitUnavailable, error.what());
}

AudioRead AlsaAudioSource::Read(AudioBlock& block) {
  CapturedBlock captured;
  try {
    captured = capture_.Read(buffer_);
  } catch (const AudioDeviceUnavailable& error) {
    throw AudioInputError(kExitUnavailable, error.what());
  }
  if (captured.frames == 0) return AudioRead::kNothing;
  block.samples.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(captured.frames));
  block.rateHz = capture_.RateHz();
  block.firstSampleNanos.reset();
  if (captured.firstSampleTime) block.firstSampleNanos = NanosOf(*captured.firstSampleTime);
  // Without timestamps an overrun's loss is unknown; one sample marks the
  // gap all the same, and the clock check puts the time right.
  block.lostBefore = 0;
  if (captured.samplesLostBefore) block.lostBefore = static_cast<std::int64_t>(captured.framesLost.value_or(1));
  return AudioRead::kBlock;
}

}  // namespace velmaris
