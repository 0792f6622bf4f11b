#include "terminal/glyphs.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace velmaris {

namespace {

// The PC's pictures for the control bytes 0-31 (0 drawn as a blank).
constexpr std::array<std::string_view, 32> kControlGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
constexpr std::array<std::string_view, 32> kControlStandIns = {
    " ", "o", "o", "*", "*", "*", "*", "*", "*", "o", "o", "*", "*", "*", "*", "*",
    ">", "<", "|", "!", "P", "S", "-", "|", "^", "v", ">", "<", "L", "-", "^", "v",
};

constexpr std::string_view kDeleteGlyph = "⌂";
constexpr std::string_view kDeleteStandIn = "^";

// Code page 850, bytes 128-255. Byte 240 is the soft hyphen and byte 255
// the no-break space; both take one cell on the terminal like any other.
// clang-format off
constexpr std::array<std::string_view, 128> kHighGlyphs = {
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

// One ASCII character per high byte: the letter without its accent, the
// nearest line or block character for the drawing set.
constexpr std::string_view kHighStandIns =
    "CueaaaaceeeiiiAA"    // 80
    "EaAooouuyOUoLOxf"    // 90
    "aiounNao?R-//!<>"    // A0
    "###|+AAAc+|++cY+"    // B0
    "++++-+aA+++++=+*"    // C0
    "dDEEEiIII++##|I#"    // D0
    "OsOOoOupPUUUyY-'"    // E0
    "-+_/PS/,o\".132# ";  // F0
static_assert(kHighStandIns.size() == 128);

std::string_view AsciiOf(std::uint8_t character) {
  static const std::array<char, 128> kPrintable = [] {
    std::array<char, 128> table{};
    for (std::size_t i = 0; i < 128; ++i) table[i] = static_cast<char>(i);
    return table;
  }();
  return std::string_view(&kPrintable[character], 1);
}

// Decodes one UTF-8 sequence that the tables above hold (all well formed).
char32_t CodePointOf(std::string_view utf8) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  if (byte(0) < 0x80) return byte(0);
  if (byte(0) < 0xE0) return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
  return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
}

}  // namespace

std::string_view GlyphOf(std::uint8_t character, GlyphSet glyphs) {
  const bool utf8 = glyphs == GlyphSet::kUtf8;
  if (character < 32) return utf8 ? kControlGlyphs[character] : kControlStandIns[character];
  if (character == 127) return utf8 ? kDeleteGlyph : kDeleteStandIn;
  if (character < 128) return AsciiOf(character);
  return utf8 ? kHighGlyphs[character - 128] : kHighStandIns.substr(character - 128, 1);
}

std::optional<std::uint8_t> CodePageByteOf(char32_t codePoint) {
  using Entry = std::pair<char32_t, std::uint8_t>;
  static const std::array<Entry, 128> kByCodePoint = [] {
    std::array<Entry, 128> table{};
    for (std::size_t i = 0; i < 128; ++i) {
      table[i] = Entry{CodePointOf(kHighGlyphs[i]), static_cast<std::uint8_t>(128 + i)};
    }
    std::sort(table.begin(), table.end());
    return table;
  }();
  const auto found = std::lower_bound(kByCodePoint.begin(), kByCodePoint.end(), Entry{codePoint, 0});
  if (found == kByCodePoint.end() || found->first != codePoint) return std::nullopt;
  return found->second;
}

}  // namespace velmaris
