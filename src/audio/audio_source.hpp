#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/watched_source.hpp"

namespace velmaris {

// A run of mono samples from -1 to 1, as a source delivers them.
struct AudioBlock {
  std::vector<float> samples;
  int rateHz = 8000;
  // The UTC instant of the first sample (ns since the epoch) by the
  // source's own clock, when it has one: a sound card stamps its blocks;
  // a file or a pipe cannot, and the listener times those itself.
  std::optional<std::int64_t> firstSampleNanos;
  // Samples the source lost just before this block (a sound card's
  // overrun): the time of the block goes on by them, and the slots they
  // fall in cannot be measured.
  std::int64_t lostBefore = 0;
  // Samples of the block that clip (see ClipsAt16).
  std::size_t clippedSamples = 0;
};

// The one clipping rule: a sample clips when it stands at its format's
// top or bottom code, where the receiver's audio drove the converter to
// its end; a float sample, at or past full scale either way.
constexpr bool ClipsAt16(std::int16_t value) { return value == INT16_MAX || value == INT16_MIN; }
constexpr bool ClipsAt24(std::int32_t value) { return value == 0x7FFFFF || value == -0x800000; }
constexpr bool ClipsAtFloat(float value) { return value >= 1.0F || value <= -1.0F; }

// Why a read gave no block.
enum class AudioRead {
  kBlock,    // `block` holds new samples
  kNothing,  // nothing there yet: wait on Watch() and read again
  kEnd,      // the input has ended
};

// What is wrong with an input; the listener decides how the run ends
// for each.
enum class AudioFault {
  kCannotRead,    // nothing could be read from it at all
  kReadFailed,    // reading it failed after some had come
  kNotAudio,      // it is no audio the program can read (bad data)
  kAskedWrongly,  // the command line asks of it what it cannot give
  kNoDevice,      // a sound card that cannot be opened, or failed
};

// Input that is not audio the program can read, or that cannot be read
// at all: the message names the input and what is wrong.
class AudioInputError : public std::runtime_error {
 public:
  AudioInputError(AudioFault fault, const std::string& message) : std::runtime_error(message), fault_(fault) {}
  AudioFault Fault() const { return fault_; }

 private:
  AudioFault fault_;
};

// Where the listener's audio comes from: a file, a pipe, a sound card.
// Nothing in it waits: it is a watched source, which the owner's one wait
// looks after beside its other sources and signals, and the owner then
// reads what is there.
class AudioSource : public WatchedSource {
 public:
  // Reads what is there, without waiting. Throws AudioInputError.
  virtual AudioRead Read(AudioBlock& block) = 0;

  // The input as messages name it: a path, "standard input".
  virtual const std::string& Name() const = 0;

  // A notice for standard error once the input has ended (a WAV file cut
  // short), without the program's name; none when all was well.
  virtual std::optional<std::string> EndNotice() const = 0;

  // A line for standard error that came up during the run (a sound card
  // gone, and back), without the program's name, one at a time; none
  // when there is none.
  virtual std::optional<std::string> TakeNotice() { return std::nullopt; }
};

}  // namespace velmaris
