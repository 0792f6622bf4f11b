#include "audio/wav_format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
      // What USB sound cards and SDR programs write.
      {"24-bit packed at 96 kHz", {.rate = 96000, .bits = 24}, SampleEncoding::kPcm24, 1, 96000},
      {"32-bit integers at 192 kHz", {.channels = 2, .rate = 192000, .bits = 32}, SampleEncoding::kPcm32, 2, 192000},
      {"extensible 24 in 32",
       {.tag = 0xFFFE, .channels = 2, .rate = 48000, .bits = 32, .validBits = 24},
       SampleEncoding::kPcm32,
       2,
       48000},
      {"extensible 24 packed, four channels",
       {.tag = 0xFFFE, .channels = 4, .rate = 44100, .bits = 24, .validBits = 24},
       SampleEncoding::kPcm24,
       4,
       44100},
      {"RF64", {.rf64 = true}, SampleEncoding::kPcm16, 1, 8000},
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
    if (read.dataBytes) {
      EXPECT_EQ(*read.dataBytes, 0u);
    }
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
      {"20-bit in 16-bit containers", {.tag = 0xFFFE, .bits = 16, .validBits = 20}, "20-bit PCM in 16-bit containers"},
      {"64-bit float", {.tag = 3, .bits = 64}, "64-bit float"},
      {"mu-law", {.tag = 7, .bits = 8}, "mu-law"},
      {"A-law", {.tag = 6, .bits = 8}, "A-law"},
      {"ADPCM", {.tag = 2, .bits = 4}, "ADPCM"},
      {"extensible mu-law", {.tag = 0xFFFE, .bits = 8, .subTag = 7}, "mu-law"},
      {"a rate below 8 kHz", {.rate = 7999}, "7999 Hz"},
      {"a rate above 192 kHz", {.rate = 384000}, "384000 Hz (8000 to 192000 Hz is read)"},
      {"no channel", {.channels = 0, .blockAlign = 2}, "no channel"},
      {"frames of the wrong size", {.blockAlign = 3}, "3 bytes"},
      {"no fmt chunk", {.fmtChunk = false}, "no fmt chunk"},
      {"fmt after the data", {.fmtAfterData = true}, "no fmt chunk"},
      {"a data chunk longer than the file", {.riffSize = 100, .dataSize = 1000}, "longer than the file"},
      {"a fmt chunk too short", {.chunkBeforeFmt = Chunk("fmt ", "abcd")}, "too short"},
      // Said in words, not as the bytes one place off that it would read
      // as the next chunk.
      {"an odd chunk without its pad byte",
       {.chunkBeforeFmt = Chunk("LIST", "INFOabcde"), .padOddChunk = false},
       "the chunk \"LIST\" of 9 bytes has an odd length but no pad byte after it"},
      {"a chunk whose name is no name",
       {.chunkBeforeFmt = Chunk("LI\x1b[", "abcd")},
       "no chunk starts at byte 12, after the RIFF header (its name would be \"LI\\x1b[\"): the file is damaged"},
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
  // RF64 is a WAV too, and one without the ds64 chunk its lengths are in
  // is refused by name, not read as raw samples.
  std::vector<std::uint8_t> rf64 = WavBytes({.chunkBeforeFmt = Chunk("JUNK", std::string(28, 'x'))});
  std::copy_n("RF64", 4, rf64.begin());
  EXPECT_TRUE(StartsAsWav(rf64));
  const auto header = ReadWavHeader(rf64, true);
  ASSERT_TRUE(std::holds_alternative<WavRefused>(header));
  EXPECT_EQ(std::get<WavRefused>(header).reason, "it is an RF64 file without the ds64 chunk that gives its lengths");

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

// Each integer width at its full scale and the chosen channel of a
// frame, the frame split anywhere between two reads.
TEST(PcmDecoder, EachWidthAndTheChosenChannel) {
  using testing::Pcm24;
  using testing::Pcm32;
  const struct {
    const char* name;
    SampleEncoding encoding;
    int channels;
    int channel;
    std::vector<std::uint8_t> bytes;
    std::vector<float> samples;
    std::uint64_t clipped;
  } kCases[] = {
      {"16-bit, the right channel",
       SampleEncoding::kPcm16,
       2,
       1,
       Pcm16({7, 1000, 7, -32768}),
       {1000.0F / 32768, -1.0F},
       1},
      {"24-bit packed",
       SampleEncoding::kPcm24,
       1,
       0,
       Pcm24({0x7FFFFF, -0x800000, 0x400000, -1}),
       {0x7FFFFF / 8388608.0F, -1.0F, 0.5F, -1 / 8388608.0F},
       2},
      {"24-bit packed, channel 3 of 4",
       SampleEncoding::kPcm24,
       4,
       2,
       Pcm24({1, 2, -0x200000, 4, 5, 6, 0x100000, 8}),
       {-0.25F, 0.125F},
       0},
      {"24 valid bits in 32, the right channel",
       SampleEncoding::kPcm32,
       2,
       1,
       Pcm24({9, 0x7FFFFF, 9, -0x400000}, true),
       {static_cast<float>(0x7FFFFF00) / 2147483648.0F, -0.5F},
       1},
      {"32-bit", SampleEncoding::kPcm32, 1, 0, Pcm32({0x40000000, -0x7FFFFFFF - 1}), {0.5F, -1.0F}, 1},
  };
  for (const auto& c : kCases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
      PcmDecoder decoder({c.encoding, c.channels, 8000}, c.channel);
      std::vector<float> samples;
      decoder.Decode(std::span(c.bytes).first(cut), samples);
      decoder.Decode(std::span(c.bytes).subspan(cut), samples);
      EXPECT_EQ(samples, c.samples);
      EXPECT_EQ(decoder.ClippedSamples(), c.clipped);
      EXPECT_EQ(decoder.PendingBytes(), 0u);
    }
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
