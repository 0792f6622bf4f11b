#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velmaris::testing {

// The bytes of a WAV file as a test wants them, right or wrong.
struct WavLayout {
  std::uint16_t tag = 1;  // 1 PCM, 3 float, 7 mu-law, 0xFFFE extensible
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
  std::uint16_t bits = 16;
  std::uint16_t validBits = 0;  // extensible: 0 means as bits
  std::uint16_t subTag = 1;     // extensible: the sub-format's tag
  int blockAlign = -1;          // -1: channels * bits / 8
  bool fmtChunk = true;
  bool fmtAfterData = false;
  std::string chunkBeforeFmt = {};  // an extra chunk's bytes (id and body), odd lengths padded
  bool padOddChunk = true;          // false: as a writer that forgets the pad byte
  bool rf64 = false;                // RF64: lengths in a ds64 chunk, 0xFFFFFFFF in the RIFF and data chunks
  std::int64_t riffSize = -1;       // -1: right for the whole file
  std::int64_t dataSize = -1;       // -1: the samples' length
  std::vector<std::uint8_t> samples = {};
  std::string after = {};  // bytes after the data chunk
};

inline void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xffff);
  Put16(out, value >> 16);
}

inline void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

inline std::vector<std::uint8_t> WavBytes(const WavLayout& layout) {
  std::vector<std::uint8_t> fmt;
  const bool extensible = layout.tag == 0xFFFE;
  Put16(fmt, layout.tag);
  Put16(fmt, layout.channels);
  Put32(fmt, layout.rate);
  const std::uint32_t align =
      layout.blockAlign >= 0 ? static_cast<std::uint32_t>(layout.blockAlign) : layout.channels * layout.bits / 8U;
  Put32(fmt, layout.rate * align);
  Put16(fmt, align);
  Put16(fmt, layout.bits);
  if (extensible) {
    Put16(fmt, 22);
    Put16(fmt, layout.validBits);
    Put32(fmt, 0);
    Put16(fmt, layout.subTag);
    const std::uint8_t tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), std::begin(tail), std::end(tail));
  }
  std::vector<std::uint8_t> fmtChunk;
  PutText(fmtChunk, "fmt ");
  Put32(fmtChunk, static_cast<std::uint32_t>(fmt.size()));
  fmtChunk.insert(fmtChunk.end(), fmt.begin(), fmt.end());
  std::vector<std::uint8_t> dataChunk;
  PutText(dataChunk, "data");
  const auto dataSize = layout.dataSize >= 0 ? static_cast<std::uint32_t>(layout.dataSize)
                                             : static_cast<std::uint32_t>(layout.samples.size());
  Put32(dataChunk, layout.rf64 ? 0xFFFFFFFFU : dataSize);
  dataChunk.insert(dataChunk.end(), layout.samples.begin(), layout.samples.end());
  std::vector<std::uint8_t> body;
  PutText(body, "WAVE");
  const std::size_t ds64At = body.size();
  if (layout.rf64) {
    PutText(body, "ds64");
    Put32(body, 28);
    body.insert(body.end(), 28, 0);  // the lengths, once the rest is known
  }
  PutText(body, layout.chunkBeforeFmt);
  if (layout.chunkBeforeFmt.size() % 2 == 1 && layout.padOddChunk) body.push_back(0);
  if (layout.fmtChunk && !layout.fmtAfterData) body.insert(body.end(), fmtChunk.begin(), fmtChunk.end());
  body.insert(body.end(), dataChunk.begin(), dataChunk.end());
  if (layout.fmtChunk && layout.fmtAfterData) body.insert(body.end(), fmtChunk.begin(), fmtChunk.end());
  PutText(body, layout.after);
  if (layout.rf64) {
    std::vector<std::uint8_t> lengths;
    Put32(lengths, static_cast<std::uint32_t>(body.size()));
    Put32(lengths, 0);
    Put32(lengths, dataSize);
    Put32(lengths, 0);
    std::copy(lengths.begin(), lengths.end(), body.begin() + static_cast<std::ptrdiff_t>(ds64At + 8));
  }
  std::vector<std::uint8_t> file;
  PutText(file, layout.rf64 ? "RF64" : "RIFF");
  std::uint32_t riffSize =
      layout.riffSize >= 0 ? static_cast<std::uint32_t>(layout.riffSize) : static_cast<std::uint32_t>(body.size());
  if (layout.rf64) riffSize = 0xFFFFFFFFU;
  Put32(file, riffSize);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// 16-bit little-endian samples.
inline std::vector<std::uint8_t> Pcm16(const std::vector<std::int16_t>& values) {
  std::vector<std::uint8_t> bytes;
  for (const std::int16_t value : values) Put16(bytes, static_cast<std::uint16_t>(value));
  return bytes;
}

// 24-bit little-endian samples, packed in 3 bytes, or at the top of a
// 4-byte container.
inline std::vector<std::uint8_t> Pcm24(const std::vector<std::int32_t>& values, bool inFourBytes = false) {
  std::vector<std::uint8_t> bytes;
  for (const std::int32_t value : values) {
    const auto bits = static_cast<std::uint32_t>(value);
    if (inFourBytes) bytes.push_back(0);
    for (int shift = 0; shift < 24; shift += 8) bytes.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xff));
  }
  return bytes;
}

inline std::vector<std::uint8_t> Pcm32(const std::vector<std::int32_t>& values) {
  std::vector<std::uint8_t> bytes;
  for (const std::int32_t value : values) Put32(bytes, static_cast<std::uint32_t>(value));
  return bytes;
}

inline std::vector<std::uint8_t> Float32(const std::vector<float>& values) {
  std::vector<std::uint8_t> bytes;
  for (const float value : values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Put32(bytes, bits);
  }
  return bytes;
}

}  // namespace velmaris::testing
