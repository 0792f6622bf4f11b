#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/alsa_capture.hpp"
#include "audio/audio_source.hpp"
#include "platform/unique_descriptor.hpp"

namespace velmaris {

// The listener's audio straight from a sound card (`--listen alsa:NAME`):
// ALSA's capture as an audio source, each block stamped with the device's
// own time of its first sample, and the samples an overrun lost counted
// before the block after it. It never ends by itself.
//
// A device that goes away during the run (a USB card unplugged, one
// suspended for good) is opened again every `retryNanos` until it is back.
// Meanwhile the time goes on in blocks of lost samples only, one at each
// try, so that the slots it passes are reported, not measured; its going
// and its coming back are each said once (TakeNotice).
class AlsaAudioSource : public AudioSource {
 public:
  static constexpr std::int64_t kRetryNanos = 2'000'000'000;

  // Throws AudioInputError with status 69 (a service unavailable) when
  // the device cannot be opened, with ALSA's reason.
  // `channel` (from 1) is the one heard, of as many as the device is asked for.
  AlsaAudioSource(std::string_view device, int rateHz, std::int64_t retryNanos = kRetryNanos, int channel = 1);
  ~AlsaAudioSource() override;
  AlsaAudioSource(const AlsaAudioSource&) = delete;
  AlsaAudioSource& operator=(const AlsaAudioSource&) = delete;

  // The device's descriptors; while it is gone, the timer of the next try.
  void Watch(std::vector<pollfd>& into) const override;
  // What a wait found on the device goes to it (see AlsaCapture); a
  // device gone meanwhile is lost as a read would find it.
  void Polled(std::span<const pollfd> polled) override;
  // Throws AudioInputError (69) when the device fails during the run in
  // any way but going away.
  AudioRead Read(AudioBlock& block) override;
  const std::string& Name() const override { return label_; }
  // How many overruns lost samples: said at every ending, since a sound
  // card's input has no end of its own.
  std::optional<std::string> EndNotice() const override { return OverrunNotice(label_, overruns_ + CurrentOverruns()); }
  std::optional<std::string> TakeNotice() override;

  // Said once at the start when ALSA's plug layer converts.
  const std::optional<std::string>& ConversionNotice() const { return conversionNotice_; }

  // For the tests, which cannot unplug a card: the capture's read fault
  // (see AlsaCapture), given to each capture opened; and one asked before
  // each opening again, whose negative errno value fails it as ALSA's own.
  void SetReadFault(AlsaCapture::ReadFault fault);
  using OpenFault = std::function<int()>;
  void SetOpenFault(OpenFault fault) { openFault_ = std::move(fault); }

 private:
  void Open();
  void LoseDevice(const AudioDeviceUnavailable& failure);
  AudioRead TryAgain(AudioBlock& block);
  AudioRead ReadCapture(AudioBlock& block);
  int CurrentOverruns() const { return capture_ ? capture_->Overruns() : 0; }
  std::int64_t FramesBetween(std::int64_t fromNanos, std::int64_t toNanos) const;

  std::string device_;
  std::string label_;
  int rateHz_;
  int channel_;
  std::int64_t retryNanos_;
  std::unique_ptr<AlsaCapture> capture_;  // none while the device is gone
  UniqueDescriptor retryTimer_;
  std::vector<float> buffer_;
  // Where the sample after the last one delivered is due (real-time
  // clock), once a block has been.
  std::optional<std::int64_t> nextDueNanos_;
  int overruns_ = 0;       // of the captures closed
  bool reopened_ = false;  // and nothing read from it yet
  std::vector<std::string> notices_;
  std::optional<std::string> conversionNotice_;
  AlsaCapture::ReadFault readFault_;
  OpenFault openFault_;
};

}  // namespace velmaris
