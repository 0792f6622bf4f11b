#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/code_page_850.hpp"  // CodePageByteOf, for the key decoder

namespace velmaris {

// How the terminal is told a character: its UTF-8 glyph, or a plain ASCII
// stand-in where the locale cannot show UTF-8.
enum class GlyphSet { kUtf8, kAscii };

// The bytes that draw screen byte `character` (code page 850) on the
// terminal. Control bytes 1-31 and 127 come out as the PC's pictures and
// byte 0 as a blank, so every glyph is one or more bytes of 32 and above:
// no screen byte ever reaches the terminal as a control code.
std::string_view GlyphOf(std::uint8_t character, GlyphSet glyphs);

}  // namespace velmaris
