#pragma once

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
  Put32(dataChunk, layout.dataSize >= 0 ? static_cast<std::uint32_t>(layout.dataSize)
                                        : static_cast<std::uint32_t>(layout.samples.size()));
  dataChunk.insert(dataChunk.end(), layout.samples.begin(), layout.samples.end());
  std::vector<std::uint8_t> body;
  PutText(body, "WAVE");
  PutText(body, layout.chunkBeforeFmt);
  if (layout.chunkBeforeFmt.size() % 2 == 1) body.push_back(0);
  if (layout.fmtChunk && !layout.fmtAfterData) body.insert(body.end(), fmtChunk.begin(), fmtChunk.end());
  body.insert(body.end(), dataChunk.begin(), dataChunk.end());
  if (layout.fmtChunk && layout.fmtAfterData) body.insert(body.end(), fmtChunk.begin(), fmtChunk.end());
  PutText(body, layout.after);
  std::vector<std::uint8_t> file;
  PutText(file, "RIFF");
  Put32(file,
        layout.riffSize >= 0 ? static_cast<std::uint32_t>(layout.riffSize) : static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// 16-bit little-endian samples.
inline std::vector<std::uint8_t> Pcm16(const std::vector<std::int16_t>& values) {
  std::vector<std::uint8_t> bytes;
  for (const std::int16_t value : values) Put16(bytes, static_cast<std::uint16_t>(value));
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
