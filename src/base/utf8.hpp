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

namespace utf8_detail {

// A lead byte: the length of its sequence and the range its second byte
// must lie in, narrower than 80-BF where that keeps out overlong forms,
// surrogates and code points above U+10FFFF. Length 0: no lead byte.
struct Lead {
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
};

constexpr Lead LeadOf(unsigned char byte) {
  if (byte < 0x80) return {1};
  if (byte >= 0xC2 && byte <= 0xDF) return {2};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};  // below: overlong
  if (byte == 0xED) return {3, 0x80, 0x9F};  // above: surrogates
  if (byte >= 0xE1 && byte <= 0xEF) return {3};
  if (byte == 0xF0) return {4, 0x90, 0xBF};  // below: overlong
  if (byte >= 0xF1 && byte <= 0xF3) return {4};
  if (byte == 0xF4) return {4, 0x80, 0x8F};  // above: beyond U+10FFFF
  return {};  // a continuation byte; C0 and C1 start only overlong forms; F5 and up, none at all
}

}  // namespace utf8_detail

// Reads the character at the front of `bytes` (which must not be empty).
// Only the shortest form of a character is complete: an overlong form, a
// surrogate and anything above U+10FFFF are invalid, as is a stray
// continuation byte.
constexpr Utf8Character DecodeUtf8(std::string_view bytes) {
  using utf8_detail::Lead;
  using utf8_detail::LeadOf;
  using Kind = Utf8Character::Kind;
  const auto lead = static_cast<unsigned char>(bytes.front());
  const Lead form = LeadOf(lead);
  if (form.length == 0) return {Kind::kInvalid, 1};
  char32_t codePoint = lead & (0x7Fu >> (form.length == 1 ? 0 : form.length));
  for (std::size_t i = 1; i < form.length; ++i) {
    if (i == bytes.size()) return {Kind::kIncomplete, i};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const unsigned char low = i == 1 ? form.secondLow : 0x80;
    const unsigned char high = i == 1 ? form.secondHigh : 0xBF;
    if (byte < low || byte > high) return {Kind::kInvalid, i};
    codePoint = (codePoint << 6) | (byte & 0x3Fu);
  }
  return {Kind::kComplete, form.length, codePoint};
}

// True when `bytes` is well-formed UTF-8 from start to end.
constexpr bool IsUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Character character = DecodeUtf8(bytes);
    if (character.kind != Utf8Character::Kind::kComplete) return false;
    bytes.remove_prefix(character.length);
  }
  return true;
}

}  // namespace velmaris
