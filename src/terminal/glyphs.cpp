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

}  // namespace

std::string_view GlyphOf(std::uint8_t character, GlyphSet glyphs) {
  const bool utf8 = glyphs == GlyphSet::kUtf8;
  if (character < 32) return utf8 ? kControlGlyphs[character] : kControlStandIns[character];
  if (character == 127) return utf8 ? kDeleteGlyph : kDeleteStandIn;
  if (character < 128) return AsciiOf(character);
  return utf8 ? kCodePage850High[character - 128] : kHighStandIns.substr(character - 128, 1);
}

}  // namespace velmaris
