#include "audio/stream_source.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/wav_bytes.hpp"

namespace velmaris {
namespace {

using testing::Pcm16;
using testing::WavBytes;
using testing::WavLayout;

// A pipe the test writes into and the source reads from.
class Pipe {
 public:
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    read_ = ends[0];
    write_ = ends[1];
  }
  ~Pipe() {
    ::close(read_);
    CloseWriting();
  }
  int ReadEnd() const { return read_; }
  void Write(std::span<const std::uint8_t> bytes) const {
    ASSERT_EQ(::write(write_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriting() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

struct Drained {
  std::vector<float> samples;
  int rate = 0;
  bool ended = false;
};

// Reads until the source has nothing more now, or has ended.
void Drain(StreamAudioSource& source, Drained& into) {
  AudioBlock block;
  for (;;) {
    const AudioRead read = source.Read(block);
    if (read == AudioRead::kNothing) return;
    if (read == AudioRead::kEnd) {
      into.ended = true;
      return;
    }
    into.rate = block.rateHz;
    into.samples.insert(into.samples.end(), block.samples.begin(), block.samples.end());
  }
}

std::vector<float> Scaled(const std::vector<std::int16_t>& values) {
  std::vector<float> samples;
  samples.reserve(values.size());
  for (const auto value : values) samples.push_back(static_cast<float>(value) / 32768.0F);
  return samples;
}

// The same audio, as WAV or raw, in any pieces a pipe delivers it, gives
// the same samples; a stalled pipe gives nothing and does not wait.
TEST(StreamAudioSource, WavAndRawInPiecesGiveTheSamplesAsTheyCome) {
  const std::vector<std::int16_t> values = {0, 100, -100, 32767, -32768, 5, 6, 7, 8, 9, 10, 11, 12};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int rate;
  } cases[] = {
      {"a WAV at 16 kHz with a tag list after the data",
       WavBytes({.rate = 16000, .samples = Pcm16(values), .after = std::string("LIST\x04\x00\x00\x00junk", 12)}),
       16000},
      {"a WAV of unknown length", WavBytes({.riffSize = 0xFFFFFFFF, .dataSize = 0xFFFFFFFF, .samples = Pcm16(values)}),
       8000},
      {"an RF64 file with a tag list after the data",
       WavBytes({.rf64 = true, .samples = Pcm16(values), .after = std::string("LIST\x04\x00\x00\x00junk", 12)}), 8000},
      {"raw PCM at --rate", Pcm16(values), 11025},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{12}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Pipe pipe;
      StreamAudioSource source(pipe.ReadEnd(), "the pipe", 11025);
      Drained drained;
      Drain(source, drained);
      EXPECT_TRUE(drained.samples.empty());
      EXPECT_FALSE(drained.ended);
      for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
        pipe.Write(std::span(c.bytes).subspan(at, std::min(piece, c.bytes.size() - at)));
        Drain(source, drained);
      }
      pipe.CloseWriting();
      Drain(source, drained);
      EXPECT_TRUE(drained.ended);
      EXPECT_EQ(drained.samples, Scaled(values));
      EXPECT_EQ(drained.rate, c.rate);
      EXPECT_EQ(source.EndNotice(), std::nullopt);
    }
  }
}

TEST(StreamAudioSource, AWavCutShortIsReadAndSaidToBeCutShort) {
  std::vector<std::uint8_t> bytes = WavBytes({.samples = Pcm16({1, 2, 3, 4, 5, 6})});
  bytes.resize(bytes.size() - 5);  // two whole samples and half of one lost
  Pipe pipe;
  pipe.Write(bytes);
  pipe.CloseWriting();
  StreamAudioSource source(pipe.ReadEnd(), "cut.wav", 8000);
  Drained drained;
  Drain(source, drained);
  EXPECT_TRUE(drained.ended);
  EXPECT_EQ(drained.samples, Scaled({1, 2, 3}));
  const auto notice = source.EndNotice();
  ASSERT_TRUE(notice.has_value());
  EXPECT_NE(notice->find("cut.wav"), std::string::npos) << *notice;
  EXPECT_NE(notice->find("cut short"), std::string::npos) << *notice;
}

TEST(StreamAudioSource, AnUnsupportedWavIsNoAudioNamingTheInput) {
  Pipe pipe;
  pipe.Write(WavBytes({.bits = 8}));
  pipe.CloseWriting();
  StreamAudioSource source(pipe.ReadEnd(), "low.wav", 8000);
  Drained drained;
  try {
    Drain(source, drained);
    FAIL() << "an 8-bit WAV was read";
  } catch (const AudioInputError& error) {
    EXPECT_EQ(error.Fault(), AudioFault::kNotAudio);
    const std::string message = error.what();
    EXPECT_NE(message.find("low.wav"), std::string::npos) << message;
    EXPECT_NE(message.find("8-bit"), std::string::npos) << message;
  }
}

// --channel picks a channel of a WAV file; one the input does not have
// is refused once the input shows it, naming the input and the channels.
TEST(StreamAudioSource, TheChannelAskedForOrWhyThereIsNone) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int channel;
    std::vector<float> samples;         // when read
    std::optional<AudioFault> refusal;  // when refused
    const char* told;
  } kCases[] = {
      {"the right of a stereo WAV", WavBytes({.channels = 2, .samples = Pcm16({1, 100, 2, 200})}), 2,
       Scaled({100, 200}), std::nullopt, ""},
      {"a third channel of a stereo WAV",
       WavBytes({.channels = 2, .samples = Pcm16({1, 100})}),
       3,
       {},
       AudioFault::kNotAudio,
       "in.wav: the WAV file holds 2 channels, so --channel 3 names none of them"},
      {"a second channel of raw audio",
       Pcm16({1, 2, 3, 4}),
       2,
       {},
       AudioFault::kAskedWrongly,
       "in.wav: raw audio is one channel, so --channel 2 names none"},
      {"the first channel of raw audio", Pcm16({1, 2}), 1, Scaled({1, 2}), std::nullopt, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    pipe.Write(c.bytes);
    pipe.CloseWriting();
    StreamAudioSource source(pipe.ReadEnd(), "in.wav", 8000, c.channel);
    Drained drained;
    try {
      Drain(source, drained);
      EXPECT_FALSE(c.refusal);
      EXPECT_EQ(drained.samples, c.samples);
    } catch (const AudioInputError& error) {
      EXPECT_EQ(error.Fault(), c.refusal);
      EXPECT_NE(std::string(error.what()).find(c.told), std::string::npos) << error.what();
    }
  }
}

// Fewer bytes than a RIFF header are raw audio, an odd byte at the end
// is left out and said so.
TEST(StreamAudioSource, AFewBytesAreRawAndAnOddLastByteIsSaidSo) {
  Pipe pipe;
  const std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F', 0x10};
  pipe.Write(bytes);
  pipe.CloseWriting();
  StreamAudioSource source(pipe.ReadEnd(), "short", 8000);
  Drained drained;
  Drain(source, drained);
  EXPECT_TRUE(drained.ended);
  EXPECT_EQ(drained.samples.size(), 2u);
  EXPECT_TRUE(source.EndNotice().has_value());
}

}  // namespace
}  // namespace velmaris
