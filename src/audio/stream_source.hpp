#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_source.hpp"
#include "audio/wav_format.hpp"

namespace velmaris {

// Audio read from a file descriptor: a file, a pipe or standard input,
// all the same way, as bytes come. Input that starts with a RIFF/WAVE
// header is read as WAV (16-, 24- or 32-bit PCM or 32-bit float, its
// channel `channel`, from 1); anything else as raw signed 16-bit
// little-endian mono at `rawRateHz`. It never waits: Read takes only what
// the descriptor has now.
class StreamAudioSource : public AudioSource {
 public:
  // `name` is how messages name the input. The descriptor stays the
  // caller's to close. A channel the input does not have throws
  // AudioInputError once the input shows it: 65 for a WAV file, 64 for
  // raw audio, which has one.
  StreamAudioSource(int descriptor, std::string name, int rawRateHz, int channel = 1);

  // The descriptor, for input; what a wait found on it needs no handling.
  void Watch(std::vector<pollfd>& into) const override;
  void Polled(std::span<const pollfd> /*polled*/) override {}
  AudioRead Read(AudioBlock& block) override;
  const std::string& Name() const override { return name_; }
  std::optional<std::string> EndNotice() const override;

  // Whether the input turned out to be a WAV file (once the first block
  // is read).
  bool IsWav() const { return isWav_; }

 private:
  enum class Stage { kSniffing, kHeader, kSamples, kEnded };

  // Reads once from the descriptor into `bytes`: false at its end.
  bool ReadBytes(std::vector<std::uint8_t>& bytes, std::size_t most);
  bool Ready() const;
  AudioRead ReadOnce(AudioBlock& block);
  void StartSamples(PcmLayout layout, std::optional<std::uint64_t> dataBytes, std::size_t dataOffset);
  AudioRead Deliver(std::span<const std::uint8_t> bytes, AudioBlock& block);

  int descriptor_;
  std::string name_;
  int rawRateHz_;
  int channel_;
  Stage stage_ = Stage::kSniffing;
  bool isWav_ = false;
  bool anyByte_ = false;
  std::vector<std::uint8_t> start_;  // bytes held until the kind of input is known
  std::vector<std::uint8_t> buffer_;
  std::optional<PcmDecoder> decoder_;
  std::optional<std::uint64_t> dataLeft_;  // bytes of the data chunk still to come
  std::optional<std::uint64_t> dataBytes_;
  std::uint64_t dataRead_ = 0;
  bool cutShort_ = false;
  bool partFrame_ = false;
};

}  // namespace velmaris
