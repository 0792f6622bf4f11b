#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace velmaris {

// The sample rates the listener takes, from a WAV header or --rate.
inline constexpr int kLowestRateHz = 8000;
inline constexpr int kHighestRateHz = 192000;

// How the bytes of the audio carry the samples, all little-endian.
enum class SampleEncoding {
  kPcm16,    // signed 16-bit
  kPcm24,    // signed 24-bit, packed in 3 bytes
  kPcm32,    // signed 32-bit, or fewer valid bits at the top of 32
  kFloat32,  // IEEE 754 single precision
};

struct PcmLayout {
  SampleEncoding encoding = SampleEncoding::kPcm16;
  int channels = 1;  // interleaved
  int rateHz = 8000;

  std::size_t FrameBytes() const;
};

// What a WAV header says once its data chunk is found.
struct WavHeader {
  PcmLayout layout;
  std::size_t dataOffset = 0;  // the first byte of the samples
  // The bytes of samples the data chunk declares; none where a recorder
  // writing to a pipe could not know them (a length of 0xFFFFFFFF), and
  // the audio runs to the end of the input.
  std::optional<std::uint64_t> dataBytes;
};

// The header is not all there yet: read more bytes and ask again.
struct WavNeedsMore {};

// A WAV the listener cannot read: what is wrong, as a message tells it.
struct WavRefused {
  std::string reason;
};

// The longest a header may be before its data chunk, so that a stream of
// other chunks cannot hold the listener's memory.
inline constexpr std::size_t kLongestWavHeader = 1 << 20;

// True when `start` (at least 12 bytes) opens a RIFF/WAVE file, or its
// 64-bit form RF64.
bool StartsAsWav(std::span<const std::uint8_t> start);

// Reads the header of the WAV whose first bytes are `start`; `ended`
// says the input has no more bytes than these. Pure.
std::variant<WavHeader, WavNeedsMore, WavRefused> ReadWavHeader(std::span<const std::uint8_t> start, bool ended);

// Turns bytes of interleaved frames into mono samples from -1 to 1, the
// channel `channel` (from 0) of each frame, keeping the bytes of a frame
// not yet whole for the next call.
class PcmDecoder {
 public:
  explicit PcmDecoder(PcmLayout layout, int channel = 0) : layout_(layout), channel_(channel) {}

  // Appends the samples of the whole frames to `samples`; counts the
  // samples at full scale.
  void Decode(std::span<const std::uint8_t> bytes, std::vector<float>& samples);

  // Bytes of an unfinished frame left over.
  std::size_t PendingBytes() const { return pending_.size(); }
  std::uint64_t ClippedSamples() const { return clipped_; }
  const PcmLayout& Layout() const { return layout_; }

 private:
  float SampleOfFrame(const std::uint8_t* frame);

  PcmLayout layout_;
  int channel_;
  std::vector<std::uint8_t> pending_;
  std::uint64_t clipped_ = 0;
};

}  // namespace velmaris
