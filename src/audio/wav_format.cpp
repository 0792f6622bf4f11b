#include "audio/wav_format.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

#include "audio/audio_source.hpp"
#include "base/printable.hpp"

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

std::uint64_t Le64(const std::uint8_t* bytes) {
  return static_cast<std::uint64_t>(Le32(bytes)) | (static_cast<std::uint64_t>(Le32(bytes + 4)) << 32);
}

bool IsId(const std::uint8_t* bytes, const char (&id)[5]) { return std::memcmp(bytes, id, 4) == 0; }

// A chunk's name as a line shows it: the program's printable rule, in
// quotation marks.
std::string ShownId(const std::uint8_t* bytes) {
  return "\"" + PrintableAscii(std::string_view(reinterpret_cast<const char*>(bytes), 4)) + "\"";
}

// Every chunk name is four printable ASCII characters; anything else at a
// chunk's place means the chunks before it were laid out wrongly.
bool IsChunkName(const std::uint8_t* bytes) {
  return std::all_of(bytes, bytes + 4, [](std::uint8_t byte) { return byte >= 0x20 && byte < 0x7f; });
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

constexpr std::string_view kWhatIsRead = " (16-, 24- or 32-bit PCM or 32-bit float is read)";

// The encoding of PCM samples of `bits` in their container, of which
// `validBits` carry the sample; none for what is not read.
std::optional<SampleEncoding> PcmEncoding(std::uint16_t bits, std::uint16_t validBits) {
  if (validBits == 0 || validBits > bits) return std::nullopt;
  if (bits == 16) return SampleEncoding::kPcm16;
  if (bits == 24) return SampleEncoding::kPcm24;
  if (bits == 32) return SampleEncoding::kPcm32;
  return std::nullopt;
}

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
    const std::optional<SampleEncoding> encoding = PcmEncoding(bits, validBits);
    if (!encoding) {
      return WavRefused{"its samples are " + std::to_string(validBits) + "-bit PCM" +
                        (validBits != bits ? " in " + std::to_string(bits) + "-bit containers" : std::string()) +
                        std::string(kWhatIsRead)};
    }
    layout.encoding = *encoding;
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
    return WavRefused{"its rate is " + std::to_string(rate) + " Hz (8000 to 192000 Hz is read)"};
  }
  layout.rateHz = static_cast<int>(rate);
  return layout;
}

// The lengths an RF64 file's ds64 chunk gives in 64 bits, for the RIFF
// and data chunks whose own 32-bit lengths stand in for them.
struct Ds64 {
  std::uint64_t riffBytes = 0;
  std::uint64_t dataBytes = 0;
};
constexpr std::size_t kShortestDs64 = 28;

float Clamped(float sample) {
  if (std::isnan(sample)) return 0.0F;
  return std::clamp(sample, -1.0F, 1.0F);
}

}  // namespace

std::size_t PcmLayout::FrameBytes() const {
  std::size_t sampleBytes = 4;
  if (encoding == SampleEncoding::kPcm16) sampleBytes = 2;
  if (encoding == SampleEncoding::kPcm24) sampleBytes = 3;
  return sampleBytes * static_cast<std::size_t>(channels);
}

bool StartsAsWav(std::span<const std::uint8_t> start) {
  return start.size() >= kRiffHeaderBytes && (IsId(start.data(), "RIFF") || IsId(start.data(), "RF64")) &&
         IsId(start.data() + 8, "WAVE");
}

namespace {

// A chunk before the data, as the next is looked for behind it.
struct PassedChunk {
  std::size_t at = 0;  // its first byte
  std::uint32_t size = 0;
};

bool IsFmtOrData(const std::uint8_t* bytes) { return IsId(bytes, "fmt ") || IsId(bytes, "data"); }

// Why no chunk starts where the one before it ends, when none does.
std::optional<WavRefused> DamageBefore(std::span<const std::uint8_t> start, std::size_t at,
                                       const std::optional<PassedChunk>& before) {
  const std::uint8_t* chunk = start.data() + at;
  const std::string named =
      before ? "the chunk " + ShownId(start.data() + before->at) + " of " + std::to_string(before->size) + " bytes"
             : "the RIFF header";
  // A writer that left out the pad byte behind a chunk of odd length puts
  // the next chunk one byte early.
  if (before && (before->size & 1U) != 0 && !IsFmtOrData(chunk) && IsFmtOrData(chunk - 1)) {
    return WavRefused{named +
                      " has an odd length but no pad byte after it, so every chunk after it stands one byte "
                      "early: the file was written wrongly"};
  }
  if (IsChunkName(chunk)) return std::nullopt;
  return WavRefused{"no chunk starts at byte " + std::to_string(at) + ", after " + named + " (its name would be " +
                    ShownId(chunk) + "): the file is damaged"};
}

// The 64-bit lengths of an RF64 file from its ds64 chunk, the first one.
std::variant<Ds64, WavNeedsMore, WavRefused> ReadDs64(std::span<const std::uint8_t> start, bool ended) {
  if (start.size() < kRiffHeaderBytes + kChunkHeaderBytes + kShortestDs64) {
    if (!ended) return WavNeedsMore{};
    return WavRefused{"it ends inside its RF64 ds64 chunk"};
  }
  const std::uint8_t* chunk = start.data() + kRiffHeaderBytes;
  if (!IsId(chunk, "ds64") || Le32(chunk + 4) < kShortestDs64) {
    return WavRefused{"it is an RF64 file without the ds64 chunk that gives its lengths"};
  }
  return Ds64{Le64(chunk + kChunkHeaderBytes), Le64(chunk + kChunkHeaderBytes + 8)};
}

}  // namespace

std::variant<WavHeader, WavNeedsMore, WavRefused> ReadWavHeader(std::span<const std::uint8_t> start, bool ended) {
  const auto cutShort = [&](std::string_view where) -> std::variant<WavHeader, WavNeedsMore, WavRefused> {
    if (!ended && start.size() < kLongestWavHeader) return WavNeedsMore{};
    if (!ended) return WavRefused{"no data chunk in its first " + std::to_string(kLongestWavHeader) + " bytes"};
    return WavRefused{"it ends " + std::string(where)};
  };
  if (start.size() < kRiffHeaderBytes) return cutShort("inside its RIFF header");
  if (!StartsAsWav(start)) return WavRefused{"it is no RIFF/WAVE file"};
  const std::uint32_t riffSize = Le32(start.data() + 4);
  std::optional<Ds64> ds64;
  if (IsId(start.data(), "RF64")) {
    auto read = ReadDs64(start, ended);
    if (auto* refused = std::get_if<WavRefused>(&read)) return *refused;
    if (std::holds_alternative<WavNeedsMore>(read)) return WavNeedsMore{};
    ds64 = std::get<Ds64>(read);
  }
  // The end of the RIFF chunk as its header states it, unless a recorder
  // that could not know it wrote the stand-in.
  std::optional<std::uint64_t> riffEnd;
  if (ds64 && ds64->riffBytes != 0) riffEnd = ds64->riffBytes + 8;
  if (!ds64 && riffSize != kUnknownLength) riffEnd = std::uint64_t{riffSize} + 8;
  std::optional<PcmLayout> layout;
  std::optional<PassedChunk> before;
  std::size_t at = kRiffHeaderBytes;
  for (;;) {
    if (start.size() - at < kChunkHeaderBytes)
      return cutShort(layout ? "before its data chunk" : "before its fmt chunk");
    if (auto damage = DamageBefore(start, at, before)) return *damage;
    const std::uint8_t* chunk = start.data() + at;
    const std::uint32_t size = Le32(chunk + 4);
    const std::size_t body = at + kChunkHeaderBytes;
    if (IsId(chunk, "data")) {
      if (!layout) return WavRefused{"it has no fmt chunk before its data chunk"};
      WavHeader header{*layout, body, std::nullopt};
      std::optional<std::uint64_t> length;
      if (ds64 && size == kUnknownLength) length = ds64->dataBytes;
      if (size != kUnknownLength) length = size;
      if (length) {
        header.dataBytes = length;
        if (riffEnd && body + *length > *riffEnd) {
          return WavRefused{"its data chunk of " + std::to_string(*length) + " bytes is longer than the file of " +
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
      return WavRefused{"its chunk " + ShownId(chunk) + " of " + std::to_string(size) +
                        " bytes stands before the data chunk, too long"};
    }
    if (next > start.size()) return cutShort(layout ? "before its data chunk" : "before its fmt chunk");
    before = PassedChunk{at, size};
    at = static_cast<std::size_t>(next);
  }
}

float PcmDecoder::SampleOfFrame(const std::uint8_t* frame) {
  // The full scale of each integer width, and the most that counts as
  // clipped: the top code, also of 24 valid bits in a 32-bit container.
  constexpr float kFull16 = 32768.0F;
  constexpr float kFull24 = 8388608.0F;
  constexpr float kFull32 = 2147483648.0F;
  float sample = 0.0F;
  bool full = false;
  frame += static_cast<std::size_t>(channel_) * (layout_.FrameBytes() / static_cast<std::size_t>(layout_.channels));
  if (layout_.encoding == SampleEncoding::kPcm16) {
    const auto value = static_cast<std::int16_t>(Le16(frame));
    sample = static_cast<float>(value) / kFull16;
    full = ClipsAt16(value);
  } else if (layout_.encoding == SampleEncoding::kPcm24) {
    // Sign-extended through the top byte of 32 bits.
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame[0]) << 8 |
                                                 static_cast<std::uint32_t>(frame[1]) << 16 |
                                                 static_cast<std::uint32_t>(frame[2]) << 24) >>
                       8;
    sample = static_cast<float>(value) / kFull24;
    full = ClipsAt24(value);
  } else if (layout_.encoding == SampleEncoding::kPcm32) {
    const auto value = static_cast<std::int32_t>(Le32(frame));
    sample = static_cast<float>(value) / kFull32;
    // A 32-bit sample clips where its top 24 bits do: 24 valid bits in a
    // 32-bit container reach no higher.
    full = ClipsAt24(value >> 8);
  } else {
    sample = Clamped(std::bit_cast<float>(Le32(frame)));
    full = ClipsAtFloat(sample);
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
