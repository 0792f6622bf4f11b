// Feeds arbitrary bytes to the WAV reader. The header is read whole and
// as a pipe would hand it over, growing: a prefix may only ask for more or
// be refused, never be read otherwise than the whole. The samples of a
// header that is read are decoded in one piece and in odd pieces: both
// must give the same samples, each finite and within -1 to 1. Then the
// same bytes go through the stream reader from a file: it reads them, or
// refuses them as bad data, and never more samples than the bytes hold.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>
#include <vector>

#include "audio/stream_source.hpp"
#include "audio/wav_format.hpp"

namespace {

using velmaris::PcmDecoder;
using velmaris::ReadWavHeader;
using velmaris::WavHeader;

void Check(bool holds) {
  if (!holds) std::abort();
}

std::vector<float> Decoded(const velmaris::PcmLayout& layout, std::span<const std::uint8_t> bytes, std::size_t piece) {
  PcmDecoder decoder(layout);
  std::vector<float> samples;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    decoder.Decode(bytes.subspan(at, std::min(piece, bytes.size() - at)), samples);
  }
  return samples;
}

void CheckHeader(std::span<const std::uint8_t> bytes) {
  const auto whole = ReadWavHeader(bytes, true);
  const auto* header = std::get_if<WavHeader>(&whole);
  // Growing as from a pipe, a prefix is never read as a header of its own
  // unless the whole is read the same.
  for (std::size_t size = 12; size <= bytes.size() && size < 4096; size += 7) {
    const auto part = ReadWavHeader(bytes.first(size), false);
    if (const auto* early = std::get_if<WavHeader>(&part)) {
      Check(header != nullptr && early->dataOffset == header->dataOffset);
    }
  }
  if (header == nullptr) return;
  Check(header->dataOffset <= bytes.size());
  const velmaris::PcmLayout& layout = header->layout;
  Check(layout.rateHz >= velmaris::kLowestRateHz && layout.rateHz <= velmaris::kHighestRateHz);
  Check(layout.channels >= 1);
  const std::span<const std::uint8_t> data = bytes.subspan(header->dataOffset);
  const std::vector<float> one = Decoded(layout, data, data.size() + 1);
  Check(one == Decoded(layout, data, 3));
  Check(one.size() == data.size() / layout.FrameBytes());
  for (const float sample : one) Check(std::isfinite(sample) && sample >= -1.0F && sample <= 1.0F);
}

void CheckStream(std::span<const std::uint8_t> bytes) {
  const int file = memfd_create("wav", MFD_CLOEXEC);
  if (file < 0) return;
  if (write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || lseek(file, 0, SEEK_SET) != 0) {
    close(file);
    return;
  }
  velmaris::StreamAudioSource source(file, "fuzz.wav", 8000);
  velmaris::AudioBlock block;
  std::size_t samples = 0;
  try {
    while (source.Read(block) == velmaris::AudioRead::kBlock) {
      Check(block.rateHz >= velmaris::kLowestRateHz && block.rateHz <= velmaris::kHighestRateHz);
      samples += block.samples.size();
    }
    Check(samples <= bytes.size() / 2);
    (void)source.EndNotice();
  } catch (const velmaris::AudioInputError& error) {
    Check(error.Fault() == velmaris::AudioFault::kNotAudio);
  }
  close(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  CheckHeader(bytes);
  CheckStream(bytes);
  return 0;
}
