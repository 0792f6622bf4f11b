#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/utf8.hpp"

namespace velmaris {

// Code page 850, the character set of the screen's cells, in one table:
// the terminal draws a cell's byte by it, and the beacon list reader
// turns a UTF-8 file's characters back into cells by it.

// Bytes 128-255 as UTF-8. Byte 240 is the soft hyphen and byte 255 the
// no-break space; both take one cell on the terminal like any other.
// clang-format off
inline constexpr std::array<std::string_view, 128> kCodePage850High = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 80
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "ø", "£", "Ø", "×", "ƒ",  // 90
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "®", "¬", "½", "¼", "¡", "«", "»",  // A0
    "░", "▒", "▓", "│", "┤", "Á", "Â", "À", "©", "╣", "║", "╗", "╝", "¢", "¥", "┐",  // B0
    "└", "┴", "┬", "├", "─", "┼", "ã", "Ã", "╚", "╔", "╩", "╦", "╠", "═", "╬", "¤",  // C0
    "ð", "Ð", "Ê", "Ë", "È", "ı", "Í", "Î", "Ï", "┘", "┌", "█", "▄", "¦", "Ì", "▀",  // D0
    "Ó", "ß", "Ô", "Ò", "õ", "Õ", "µ", "þ", "Þ", "Ú", "Û", "Ù", "ý", "Ý", "¯", "´",  // E0
    "\u00AD", "±", "‗", "¾", "¶", "§", "÷", "¸", "°", "¨", "·", "¹", "³", "²", "■", "\u00A0",  // F0
};
// clang-format on

// The cell that stands for a character the code page does not hold.
inline constexpr std::uint8_t kNoSuchCharacter = '?';

namespace code_page_850_detail {

using Entry = std::pair<char32_t, std::uint8_t>;

constexpr std::array<Entry, 128> ByCodePoint() {
  std::array<Entry, 128> table{};
  for (std::size_t i = 0; i < 128; ++i) {
    table[i] = Entry{DecodeUtf8(kCodePage850High[i]).codePoint, static_cast<std::uint8_t>(128 + i)};
  }
  std::sort(table.begin(), table.end());
  return table;
}

inline constexpr std::array<Entry, 128> kByCodePoint = ByCodePoint();

}  // namespace code_page_850_detail

// The code page 850 byte (128-255) that shows Unicode character
// `codePoint`, if the code page holds it.
constexpr std::optional<std::uint8_t> CodePageByteOf(char32_t codePoint) {
  using code_page_850_detail::Entry;
  using code_page_850_detail::kByCodePoint;
  const auto found = std::lower_bound(kByCodePoint.begin(), kByCodePoint.end(), Entry{codePoint, 0});
  if (found == kByCodePoint.end() || found->first != codePoint) return std::nullopt;
  return found->second;
}

// The cell of Unicode character `codePoint`: itself below 128, its code
// page 850 byte above, kNoSuchCharacter where the code page has none.
constexpr std::uint8_t CellOf(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<std::uint8_t>(codePoint);
  return CodePageByteOf(codePoint).value_or(kNoSuchCharacter);
}

}  // namespace velmaris
