#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key_queue.hpp"

namespace velmaris {

// What the decoder needs to know about the terminal it reads.
struct KeyDecoderSettings {
  // The locale's encoding: UTF-8, or else one byte a character (Latin-1).
  bool utf8 = true;
  // The terminal's own erase character (VERASE); it reads as Backspace.
  std::uint8_t eraseCharacter = 127;
};

// Turns the bytes a terminal sends into key texts as the program knows
// them: one character, or a character 0 and the PC scan code for a key
// without a character. It does no I/O: the caller feeds the bytes with the
// moment they arrived and asks for keys at a given moment, so a sequence
// split across reads still reads as one key and a lone Esc is told from
// the start of a sequence by time alone. Mouse reports, which a program
// that left mouse reporting on makes the terminal send, are taken whole
// and dropped. Ctrl-L is no key: it asks for the screen to be drawn anew.
class KeyDecoder {
 public:
  using Time = std::chrono::nanoseconds;  // on a monotonic clock
  // An Esc with nothing after it for this long is the Esc key.
  static constexpr Time kEscapeTimeout = std::chrono::milliseconds(30);

  explicit KeyDecoder(KeyDecoderSettings settings = {}) : settings_(settings) {}

  // Bytes read from the terminal at `at`.
  void Feed(std::string_view bytes, Time at);

  // The oldest complete key at `now`, or "" when none is complete. Of
  // more keys than the queue holds, the newest are kept.
  std::string TakeKey(Time now);
  bool HasKey(Time now);

  // Drops every key complete at `now`; bytes that may still become a key
  // stay held, so the rest of a sequence never reads as letters.
  void DropKeys(Time now);

  // Whether Ctrl-L came since the last call.
  bool TakeRedrawRequest();

  // When the bytes held back as the start of a sequence will be decided
  // by time alone; nothing when none are held.
  std::optional<Time> Deadline() const;

 private:
  void DecodePending(Time at);
  void ExpirePending(Time now);
  bool SkipsSequenceByte(unsigned char byte);

  KeyDecoderSettings settings_;
  KeyQueue keys_;  // decoded, not yet taken
  std::string pending_;
  Time pendingSince_{};
  bool skippingSequence_ = false;
  bool redrawRequested_ = false;
};

}  // namespace velmaris
