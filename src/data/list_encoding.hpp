#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.hpp"  // IsUtf8, by which the encoding is told

namespace velmaris {

// How the characters of a beacon list are written. A list that is valid
// UTF-8 and holds a byte above 0x7F is UTF-8, as today's editors save it;
// any other list is code page 850, byte for byte, as lists written for
// the PC are (a list of plain ASCII reads the same either way).
enum class ListEncoding { kCodePage850, kUtf8 };

// The byte-order mark some editors put at the start of a UTF-8 file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool HoldsByteAbove7F(std::string_view bytes);

// The characters in `text`: its bytes in code page 850, its code points
// in UTF-8 (the text must then be well formed).
std::size_t CharacterCount(std::string_view text, ListEncoding encoding);

// The first `count` characters of `text` (all of it when it has fewer).
std::string_view FirstCharacters(std::string_view text, std::size_t count, ListEncoding encoding);

// `text` without its first `count` characters.
std::string_view AfterCharacters(std::string_view text, std::size_t count, ListEncoding encoding);

// The screen's cells for `text`: code page 850 bytes as they are; each
// UTF-8 character as its code page 850 byte, or kNoSuchCharacter where the
// code page has none, so that one character is always one cell.
std::string CellsOf(std::string_view text, ListEncoding encoding);

}  // namespace velmaris
