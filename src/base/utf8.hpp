#pragma once

#include <cstddef>
#include <string_view>

namespace velmaris {

// The character at the front of some UTF-8 bytes, as far as they go.
struct Utf8Character {
  enum class Kind {
    kComplete,    // a well-formed character
    kIncomplete,  // a well-formed start, cut short by the end of the bytes
    kInvalid,     // a byte that starts no character, or a sequence broken off
  };
  Kind kind = Kind::kInvalid;
  // kComplete: the character's bytes. kIncomplete: all the bytes there
  // are. kInvalid: the bytes to pass over, the lead byte and those that
  // continued it well, so that the byte that broke the sequence off is
  // read anew as the start of the next character.
  std::size_t length = 0;
  char32_t codePoint = 0;  // kComplete alone
};

// Reads the character at the front of `bytes` (which must not be empty).
// Only the shortest form of a character is complete: an overlong form, a
// surrogate and anything above U+10FFFF are invalid, as is a stray
// continuation byte.
Utf8Character DecodeUtf8(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 from start to end.
bool IsUtf8(std::string_view bytes);

}  // namespace velmaris
