#include "audio/wav_format.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace velmaris {

namespace {

constexpr std::size_t kRiffHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kShortestFmt = 16;
constexpr std::size_t kExtensibleFmt = 40;
// What a recorder writes for a length it cannot know (writing to a pipe).
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagALaw = 6;
constexpr std::uint16_t kTagMuLaw = 7;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

// The tail that the GUID of every WAVE_FORMAT_EXTENSIBLE sub-format built
// on a plain format tag shares; its first two bytes are that tag.
constexpr std::array<std::uint8_t, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t Le16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

std::uint32_t Le32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool IsId(const std::uint8_t* bytes, const char (&id)[5]) { return std::memcmp(bytes, id, 4) == 0; }

std::string Printable4(const std::uint8_t* bytes) {
  std::string id;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<char>(bytes[i]);
    id += bytes[i] >= 0x20 && bytes[i] < 0x7f ? c : '?';
  }
  return id;
}

std::string NameOfTag(std::uint16_t tag) {
  switch (tag) {
    case kTagALaw: return "A-law";
    case kTagMuLaw: return "mu-law";
    case 2: return "ADPCM";
    case 0x11: return "IMA ADPCM";
    case 0x55: return "MP3";
    default: return "format " + std::to_string(tag);
  }
}

constexpr std::string_view kWhatIsRead = " (16-bit PCM or 32-bit float is read)";

// The layout the `fmt ` chunk describes, or why it is refused.
std::variant<PcmLayout, WavRefused> ReadFmt(const std::uint8_t* fmt, std::size_t size) {
  if (size < kShortestFmt) return WavRefused{"its fmt chunk is " + std::to_string(size) + " bytes, too short"};
  std::uint16_t tag = Le16(fmt);
  const std::uint16_t channels = Le16(fmt + 2);
  const std::uint32_t rate = Le32(fmt + 4);
  const std::uint16_t blockAlign = Le16(fmt + 12);
  const std::uint16_t bits = Le16(fmt + 14);
  std::uint16_t validBits = bits;
  if (tag == kTagExtensible) {
    if (size < kExtensibleFmt) return WavRefused{"its WAVE_FORMAT_EXTENSIBLE fmt chunk is too short"};
    if (Le16(fmt + 18) != 0) validBits = Le16(fmt + 18);
    if (std::memcmp(fmt + 26, kSubFormatTail.data(), kSubFormatTail.size()) != 0) {
      return WavRefused{"its WAVE_FORMAT_EXTENSIBLE sub-format is unknown" + std::string(kWhatIsRead)};
    }
    tag = Le16(fmt + 24);
  }
  PcmLayout layout;
  if (tag == kTagPcm) {
    layout.encoding = SampleEncoding::kPcm16;
    if (bits != 16 || validBits != 16) {
      return WavRefused{"its samples are " + std::to_string(validBits) + "-bit PCM" + std::string(kWhatIsRead)};
    }
  } else if (tag == kTagFloat) {
    layout.encoding = SampleEncoding::kFloat32;
    if (bits != 32 || validBits != 32) {
      return WavRefused{"its samples are " + std::to_string(validBits) + "-bit float" + std::string(kWhatIsRead)};
    }
  } else {
    return WavRefused{"its samples are " + NameOfTag(tag) + std::string(kWhatIsRead)};
  }
  if (channels == 0) return WavRefused{"its fmt chunk names no channel"};
  layout.channels = channels;
  if (blockAlign != layout.FrameBytes()) {
    return WavRefused{"its frames are " + std::to_string(blockAlign) + " bytes, not the " +
                      std::to_string(layout.FrameBytes()) + " its channels and samples make"};
  }
  if (rate < static_cast<std::uint32_t>(kLowestRateHz) || rate > static_cast<std::uint32_t>(kHighestRateHz)) {
    return WavRefused{"its rate is " + std::to_string(rate) + " Hz (8000 to 48000 Hz is read)"};
  }
  layout.rateHz = static_cast<int>(rate);
  return layout;
}

float Clamped(float sample) {
  if (std::isnan(sample)) return 0.0F;
  return std::clamp(sample, -1.0F, 1.0F);
}

}  // namespace

std::size_t PcmLayout::FrameBytes() const {
  const std::size_t sampleBytes = encoding == SampleEncoding::kPcm16 ? 2 : 4;
  return sampleBytes * static_cast<std::size_t>(channels);
}

bool StartsAsWav(std::span<const std::uint8_t> start) {
  return start.size() >= kRiffHeaderBytes && IsId(start.data(), "RIFF") && IsId(start.data() + 8, "WAVE");
}

std::variant<WavHeader, WavNeedsMore, WavRefused> ReadWavHeader(std::span<const std::uint8_t> start, bool ended) {
  const auto cutShort = [&](std::string_view where) -> std::variant<WavHeader, WavNeedsMore, WavRefused> {
    if (!ended && start.size() < kLongestWavHeader) return WavNeedsMore{};
    if (!ended) return WavRefused{"no data chunk in its first " + std::to_string(kLongestWavHeader) + " bytes"};
    return WavRefused{"it ends " + std::string(where)};
  };
  if (start.size() < kRiffHeaderBytes) return cutShort("inside its RIFF header");
  if (!StartsAsWav(start)) return WavRefused{"it is no RIFF/WAVE file"};
  const std::uint32_t riffSize = Le32(start.data() + 4);
  // The end of the RIFF chunk as its header states it, unless a recorder
  // that could not know it wrote the stand-in.
  const std::optional<std::uint64_t> riffEnd =
      riffSize == kUnknownLength ? std::nullopt : std::optional<std::uint64_t>(std::uint64_t{riffSize} + 8);
  std::optional<PcmLayout> layout;
  std::size_t at = kRiffHeaderBytes;
  for (;;) {
    if (start.size() - at < kChunkHeaderBytes)
      return cutShort(layout ? "before its data chunk" : "before its fmt chunk");
    const std::uint8_t* chunk = start.data() + at;
    const std::uint32_t size = Le32(chunk + 4);
    const std::size_t body = at + kChunkHeaderBytes;
    if (IsId(chunk, "data")) {
      if (!layout) return WavRefused{"it has no fmt chunk before its data chunk"};
      WavHeader header{*layout, body, std::nullopt};
      if (size != kUnknownLength) {
        header.dataBytes = size;
        if (riffEnd && body + std::uint64_t{size} > *riffEnd) {
          return WavRefused{"its data chunk of " + std::to_string(size) + " bytes is longer than the file of " +
                            std::to_string(*riffEnd) + " bytes its RIFF header states"};
        }
      }
      return header;
    }
    // Every other chunk is passed over, padded to an even length.
    const std::uint64_t next = body + std::uint64_t{size} + (size & 1U);
    if (IsId(chunk, "fmt ")) {
      if (layout) return WavRefused{"it has two fmt chunks"};
      if (start.size() < body + std::uint64_t{size}) {
        if (size > kLongestWavHeader)
          return WavRefused{"its fmt chunk of " + std::to_string(size) + " bytes is too long"};
        return cutShort("inside its fmt chunk");
      }
      auto read = ReadFmt(start.data() + body, size);
      if (auto* refused = std::get_if<WavRefused>(&read)) return *refused;
      layout = std::get<PcmLayout>(read);
    } else if (next > kLongestWavHeader) {
      return WavRefused{"its chunk \"" + Printable4(chunk) + "\" of " + std::to_string(size) +
                        " bytes stands before the data chunk, too long"};
    }
    if (next > start.size()) return cutShort(layout ? "before its data chunk" : "before its fmt chunk");
    at = static_cast<std::size_t>(next);
  }
}

float PcmDecoder::SampleOfFrame(const std::uint8_t* frame) {
  float sample = 0.0F;
  bool full = false;
  if (layout_.encoding == SampleEncoding::kPcm16) {
    const auto value = static_cast<std::int16_t>(Le16(frame));
    sample = static_cast<float>(value) / 32768.0F;
    full = value == 32767 || value == -32768;
  } else {
    sample = Clamped(std::bit_cast<float>(Le32(frame)));
    full = std::fabs(sample) >= 1.0F;
  }
  if (full) ++clipped_;
  return sample;
}

void PcmDecoder::Decode(std::span<const std::uint8_t> bytes, std::vector<float>& samples) {
  const std::size_t frameBytes = layout_.FrameBytes();
  if (!pending_.empty()) {
    const std::size_t wanted = std::min(frameBytes - pending_.size(), bytes.size());
    pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(wanted));
    bytes = bytes.subspan(wanted);
    if (pending_.size() < frameBytes) return;
    samples.push_back(SampleOfFrame(pending_.data()));
    pending_.clear();
  }
  const std::size_t frames = bytes.size() / frameBytes;
  samples.reserve(samples.size() + frames);
  for (std::size_t i = 0; i < frames; ++i) samples.push_back(SampleOfFrame(bytes.data() + i * frameBytes));
  pending_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes), bytes.end());
}

}  // namespace velmaris
