/*
 * Turns the bytes of a descriptor into blocks of mono samples without waiting for input. Read
 * polls and calls ReadOnce until a block or the end comes. ReadOnce gathers the opening bytes in
 * start_ until they prove to be raw audio or a whole WAV header; StartSamples then sets up the
 * decoder and hands over the bytes behind the header. From there Deliver trims each read to the
 * data chunk and decodes it. The stage only moves forward, and EndNotice means something only
 * after the end.
 */
#include "audio/stream_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velmaris {

namespace {

constexpr std::size_t kSniffBytes = 12;
// One read: a few seconds of a file at 8 kHz, and never more than a pipe
// holds, so that a live block is what came since the last read.
constexpr std::size_t kReadBytes = std::size_t{64} * 1024;

}  // namespace

StreamAudioSource::StreamAudioSource(int descriptor, std::string name, int rawRateHz, int channel)
    : descriptor_(descriptor), name_(std::move(name)), rawRateHz_(rawRateHz), channel_(channel) {}

// Once ended, nothing is added: a file at its end still polls as readable, and would wake the
// caller's wait again and again.
void StreamAudioSource::Watch(std::vector<pollfd>& into) const {
  if (stage_ != Stage::kEnded) into.push_back(pollfd{descriptor_, POLLIN, 0});
}

// A closed pipe counts as ready too, through POLLHUP, so the read that finds the end does take
// place.
bool StreamAudioSource::Ready() const {
  pollfd input{descriptor_, POLLIN, 0};
  return poll(&input, 1, 0) > 0;
}

bool StreamAudioSource::ReadBytes(std::vector<std::uint8_t>& bytes, std::size_t most) {
  const std::size_t had = bytes.size();
  bytes.resize(had + most);
  ssize_t got = 0;
  do {
    got = ::read(descriptor_, bytes.data() + had, most);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // Saved first, since later calls may change errno.
    const int error = errno;
    bytes.resize(had);
    throw AudioInputError(anyByte_ ? AudioFault::kReadFailed : AudioFault::kCannotRead,
                          name_ + ": " + std::strerror(error));
  }
  bytes.resize(had + static_cast<std::size_t>(got));
  if (got > 0) anyByte_ = true;
  return got > 0;
}

// Sets dataLeft_ and dataBytes_ together; both stay empty for raw audio or an unknown length,
// which then runs to the end of the input.
void StreamAudioSource::StartSamples(PcmLayout layout, std::optional<std::uint64_t> dataBytes, std::size_t dataOffset) {
  if (channel_ > layout.channels) {
    const std::string asked = "--channel " + std::to_string(channel_);
    if (!isWav_) {
      throw AudioInputError(AudioFault::kAskedWrongly, name_ + ": raw audio is one channel, so " + asked +
                                                           " names none (a WAV file says how many it holds)");
    }
    throw AudioInputError(AudioFault::kNotAudio, name_ + ": the WAV file holds " + std::to_string(layout.channels) +
                                                     (layout.channels == 1 ? " channel" : " channels") + ", so " +
                                                     asked + " names none of them");
  }
  // channel_ counts from 1, the decoder's from 0.
  decoder_.emplace(layout, channel_ - 1);
  dataBytes_ = dataBytes;
  dataLeft_ = dataBytes;
  stage_ = Stage::kSamples;
  // The bytes read past the header are the first of the samples.
  buffer_.assign(start_.begin() + static_cast<std::ptrdiff_t>(std::min(dataOffset, start_.size())), start_.end());
  start_.clear();
  start_.shrink_to_fit();
}

AudioRead StreamAudioSource::Deliver(std::span<const std::uint8_t> bytes, AudioBlock& block) {
  // With 10 bytes left and 16 read, 10 are decoded and the 6 behind them dropped.
  if (dataLeft_) {
    const std::uint64_t taken = std::min<std::uint64_t>(*dataLeft_, bytes.size());
    bytes = bytes.first(static_cast<std::size_t>(taken));
    *dataLeft_ -= taken;
  }
  dataRead_ += bytes.size();
  block.samples.clear();
  block.rateHz = decoder_->Layout().rateHz;
  block.firstSampleNanos.reset();
  block.lostBefore = 0;
  // The decoder's count runs over the whole input, so the block's share is the difference.
  const std::uint64_t clippedBefore = decoder_->ClippedSamples();
  decoder_->Decode(bytes, block.samples);
  block.clippedSamples = static_cast<std::size_t>(decoder_->ClippedSamples() - clippedBefore);
  // What follows the data chunk (a list of tags) is no audio.
  if (dataLeft_ && *dataLeft_ == 0) stage_ = Stage::kEnded;
  // Bytes that complete no frame give kNothing and wait in the decoder. A last block is still
  // returned as kBlock; the next Read says kEnd.
  return block.samples.empty() ? (stage_ == Stage::kEnded ? AudioRead::kEnd : AudioRead::kNothing) : AudioRead::kBlock;
}

AudioRead StreamAudioSource::Read(AudioBlock& block) {
  // Until a block or the end, while the descriptor has bytes: a header
  // in pieces gives no block of its own.
  for (;;) {
    if (stage_ == Stage::kEnded) return AudioRead::kEnd;
    if (!Ready()) return AudioRead::kNothing;
    if (const AudioRead read = ReadOnce(block); read != AudioRead::kNothing) return read;
  }
}

AudioRead StreamAudioSource::ReadOnce(AudioBlock& block) {
  if (stage_ == Stage::kSniffing || stage_ == Stage::kHeader) {
    // All that is there, so that the first block of a live pipe is what
    // had come when the program started, and its length says how long ago.
    const bool more = ReadBytes(start_, kReadBytes);
    if (stage_ == Stage::kSniffing) {
      // Input that ends before 12 bytes goes on as raw audio: 5 bytes give two samples and one
      // left over.
      if (more && start_.size() < kSniffBytes) return AudioRead::kNothing;
      if (start_.size() >= kSniffBytes && StartsAsWav(start_)) {
        stage_ = Stage::kHeader;
        isWav_ = true;
      } else {
        StartSamples(PcmLayout{SampleEncoding::kPcm16, 1, rawRateHz_}, std::nullopt, 0);
      }
    }
    if (stage_ == Stage::kHeader) {
      // Parsed from the first byte each time, so start_ keeps growing until the header is whole.
      const auto header = ReadWavHeader(start_, !more);
      if (const auto* refused = std::get_if<WavRefused>(&header)) {
        throw AudioInputError(AudioFault::kNotAudio, name_ + ": unsupported WAV file: " + refused->reason);
      }
      if (std::holds_alternative<WavNeedsMore>(header)) return AudioRead::kNothing;
      const auto& found = std::get<WavHeader>(header);
      StartSamples(found.layout, found.dataBytes, found.dataOffset);
    }
    // Reached by empty input, or by a WAV that stops right after its data chunk's header.
    if (!more && buffer_.empty()) {
      stage_ = Stage::kEnded;
      cutShort_ = dataLeft_ && *dataLeft_ > 0;
      return AudioRead::kEnd;
    }
    const std::vector<std::uint8_t> first = std::exchange(buffer_, {});
    return Deliver(first, block);
  }
  buffer_.clear();
  if (!ReadBytes(buffer_, kReadBytes)) {
    stage_ = Stage::kEnded;
    cutShort_ = dataLeft_ && *dataLeft_ > 0;
    // Bytes still pending here belong to a frame that can no longer be completed.
    partFrame_ = decoder_->PendingBytes() > 0;
    return AudioRead::kEnd;
  }
  return Deliver(buffer_, block);
}

std::optional<std::string> StreamAudioSource::EndNotice() const {
  if (cutShort_) {
    return name_ + ": the WAV file is cut short: its data chunk declares " + std::to_string(*dataBytes_) +
           " bytes of audio, and " + std::to_string(dataRead_) + " came; what came was read";
  }
  if (partFrame_) return name_ + ": the audio ends inside a sample; the last bytes were left out";
  return std::nullopt;
}

}  // namespace velmaris
