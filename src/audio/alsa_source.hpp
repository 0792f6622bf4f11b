#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/alsa_capture.hpp"
#include "audio/audio_source.hpp"

namespace velmaris {

// The listener's audio straight from a sound card (`--listen alsa:NAME`):
// ALSA's capture as an audio source, each block stamped with the device's
// own time of its first sample, and the samples an overrun lost counted
// before the block after it. It never ends by itself.
class AlsaAudioSource : public AudioSource {
 public:
  // Throws AudioInputError with status 69 (a service unavailable) when
  // the device cannot be opened, with ALSA's reason.
  AlsaAudioSource(std::string_view device, int rateHz, int channel = 1);

  std::vector<pollfd> Watch() const override { return capture_.PollDescriptors(); }
  // Throws AudioInputError (69) when the device fails during the run.
  AudioRead Read(AudioBlock& block) override;
  const std::string& Name() const override { return capture_.Label(); }
  // How many overruns lost samples: said at every ending, since a sound
  // card's input has no end of its own.
  std::optional<std::string> EndNotice() const override { return capture_.EndNotice(); }

  // Said once at the start when ALSA's plug layer converts.
  const std::optional<std::string>& ConversionNotice() const { return capture_.ConversionNotice(); }

 private:
  AlsaCapture capture_;
  std::vector<float> buffer_;
};

}  // namespace velmaris
