#include "audio/wav_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/wav_bytes.hpp"

namespace velmaris {
namespace {

using testing::Float32;
using testing::Pcm16;
using testing::WavBytes;
using testing::WavLayout;

// A chunk of another kind, as recorders put before the samples.
std::string Chunk(const std::string& id, const std::string& body) {
  std::string chunk = id;
  const auto size = static_cast<std::uint32_t>(body.size());
  for (int shift = 0; shift < 32; shift += 8) chunk += static_cast<char>((size >> shift) & 0xff);
  return chunk + body;
}

TEST(WavHeader, TheFormatsTheListenerTakesAreRead) {
  const struct {
    const char* name;
    WavLayout layout;
    SampleEncoding encoding;
    int channels;
    int rate;
  } cases[] = {
      {"16-bit mono at 8 kHz", {}, SampleEncoding::kPcm16, 1, 8000},
      {"16-bit stereo at 48 kHz", {.channels = 2, .rate = 48000}, SampleEncoding::kPcm16, 2, 48000},
      {"32-bit float at 44.1 kHz", {.tag = 3, .rate = 44100, .bits = 32}, SampleEncoding::kFloat32, 1, 44100},
      {"extensible 16-bit", {.tag = 0xFFFE, .rate = 12000}, SampleEncoding::kPcm16, 1, 12000},
      {"extensible float, valid bits given",
       {.tag = 0xFFFE, .channels = 2, .rate = 16000, .bits = 32, .validBits = 32, .subTag = 3},
       SampleEncoding::kFloat32,
       2,
       16000},
      {"a LIST chunk before fmt", {.chunkBeforeFmt = Chunk("LIST", "INFOabc")}, SampleEncoding::kPcm16, 1, 8000},
      {"a recorder's unknown lengths",
       {.riffSize = 0xFFFFFFFF, .dataSize = 0xFFFFFFFF},
       SampleEncoding::kPcm16,
       1,
       8000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = WavBytes(c.layout);
    const auto header = ReadWavHeader(bytes, true);
    ASSERT_TRUE(std::holds_alternative<WavHeader>(header))
        << (std::holds_alternative<WavRefused>(header) ? std::get<WavRefused>(header).reason : "needs more");
    const WavHeader& read = std::get<WavHeader>(header);
    EXPECT_EQ(read.layout.encoding, c.encoding);
    EXPECT_EQ(read.layout.channels, c.channels);
    EXPECT_EQ(read.layout.rateHz, c.rate);
    EXPECT_EQ(read.dataOffset, bytes.size());  // the samples are empty: the offset is the end
    EXPECT_EQ(read.dataBytes.has_value(), c.layout.dataSize != 0xFFFFFFFF);
  }
}

// Each WAV the listener cannot read is refused with what is wrong with it.
TEST(WavHeader, WhatIsNotReadIsRefusedSayingWhy) {
  const struct {
    const char* name;
    WavLayout layout;
    const char* reason;  // a part of the reason
  } cases[] = {
      {"8-bit", {.bits = 8}, "8-bit PCM"},
      {"24-bit", {.bits = 24}, "24-bit PCM"},
      {"32-bit integers", {.bits = 32}, "32-bit PCM"},
      {"64-bit float", {.tag = 3, .bits = 64}, "64-bit float"},
      {"mu-law", {.tag = 7, .bits = 8}, "mu-law"},
      {"A-law", {.tag = 6, .bits = 8}, "A-law"},
      {"ADPCM", {.tag = 2, .bits = 4}, "ADPCM"},
      {"extensible 24 in 32", {.tag = 0xFFFE, .bits = 32, .validBits = 24}, "24-bit PCM"},
      {"extensible mu-law", {.tag = 0xFFFE, .bits = 8, .subTag = 7}, "mu-law"},
      {"a rate below 8 kHz", {.rate = 7999}, "7999 Hz"},
      {"a rate above 48 kHz", {.rate = 96000}, "96000 Hz"},
      {"no channel", {.channels = 0, .blockAlign = 2}, "no channel"},
      {"frames of the wrong size", {.blockAlign = 3}, "3 bytes"},
      {"no fmt chunk", {.fmtChunk = false}, "no fmt chunk"},
      {"fmt after the data", {.fmtAfterData = true}, "no fmt chunk"},
      {"a data chunk longer than the file", {.riffSize = 100, .dataSize = 1000}, "longer than the file"},
      {"a fmt chunk too short", {.chunkBeforeFmt = Chunk("fmt ", "abcd")}, "too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = ReadWavHeader(WavBytes(c.layout), true);
    ASSERT_TRUE(std::holds_alternative<WavRefused>(header));
    EXPECT_NE(std::get<WavRefused>(header).reason.find(c.reason), std::string::npos)
        << std::get<WavRefused>(header).reason;
  }
}

// Read as it comes down a pipe: every prefix short of the data chunk asks
// for more; the same prefix at the end of the input is refused.
TEST(WavHeader, AHeaderInPiecesAsksForMoreUntilItIsWhole) {
  WavLayout layout{.chunkBeforeFmt = Chunk("LIST", "INFOsome tags")};
  const std::vector<std::uint8_t> bytes = WavBytes(layout);
  for (std::size_t size = 12; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    const std::span<const std::uint8_t> prefix(bytes.data(), size);
    EXPECT_TRUE(std::holds_alternative<WavNeedsMore>(ReadWavHeader(prefix, false)));
    EXPECT_TRUE(std::holds_alternative<WavRefused>(ReadWavHeader(prefix, true)));
  }
  EXPECT_TRUE(std::holds_alternative<WavHeader>(ReadWavHeader(bytes, false)));
}

TEST(WavHeader, OnlyRiffWaveStartsAWav) {
  const std::vector<std::uint8_t> wav = WavBytes({});
  EXPECT_TRUE(StartsAsWav(wav));
  std::vector<std::uint8_t> avi = wav;
  avi[8] = 'A', avi[9] = 'V', avi[10] = 'I', avi[11] = ' ';
  EXPECT_FALSE(StartsAsWav(avi));
  EXPECT_FALSE(StartsAsWav(std::span<const std::uint8_t>(wav.data(), 11)));
}

// A chunk before the data that claims more than the listener holds for a
// header is refused rather than waited for.
TEST(WavHeader, AHugeChunkBeforeTheDataIsRefused) {
  std::string huge = "JUNK";
  huge += std::string("\xff\xff\xff\x0f", 4);
  const auto header = ReadWavHeader(WavBytes({.chunkBeforeFmt = huge}), false);
  ASSERT_TRUE(std::holds_alternative<WavRefused>(header));
  EXPECT_NE(std::get<WavRefused>(header).reason.find("JUNK"), std::string::npos);
}

TEST(PcmDecoder, TheFirstChannelOfEachFrameIsTakenAcrossSplitFrames) {
  // Stereo: left 1000, -2000, 32767; right what must not show.
  const std::vector<std::uint8_t> bytes = Pcm16({1000, 7, -2000, 7, 32767, 7});
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    PcmDecoder decoder({SampleEncoding::kPcm16, 2, 8000});
    std::vector<float> samples;
    decoder.Decode(std::span(bytes).first(cut), samples);
    decoder.Decode(std::span(bytes).subspan(cut), samples);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_FLOAT_EQ(samples[0], 1000.0F / 32768.0F);
    EXPECT_FLOAT_EQ(samples[1], -2000.0F / 32768.0F);
    EXPECT_EQ(decoder.ClippedSamples(), 1u);
    EXPECT_EQ(decoder.PendingBytes(), 0u);
  }
}

TEST(PcmDecoder, FloatBeyondFullScaleIsClampedAndNotANumberIsSilence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::uint8_t> bytes = Float32({0.25F, 3.0F, -1.5F, nan});
  PcmDecoder decoder({SampleEncoding::kFloat32, 1, 8000});
  std::vector<float> samples;
  decoder.Decode(bytes, samples);
  EXPECT_EQ(samples, (std::vector<float>{0.25F, 1.0F, -1.0F, 0.0F}));
  EXPECT_EQ(decoder.ClippedSamples(), 2u);
}

}  // namespace
}  // namespace velmaris
