#include "terminal/colours.hpp"

#include <array>
#include <string_view>

namespace velmaris {

namespace {

// The text mode's 16 colours: each channel 0x00, 0x55, 0xAA or 0xFF, with
// colour 6 brown rather than dark yellow.
// clang-format off
constexpr std::array<Rgb, 16> kPcPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};
// clang-format on

// The 256-colour palette past its first 16: a 6x6x6 cube (16-231) with
// these levels per channel, then 24 greys (232-255) from 8 to 238.
constexpr std::array<std::uint8_t, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;

constexpr Rgb PaletteEntry(int index) {
  if (index >= kGreyStart) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - kGreyStart));
    return Rgb{grey, grey, grey};
  }
  const auto cube = static_cast<std::size_t>(index - kCubeStart);
  return Rgb{kCubeLevels[cube / 36], kCubeLevels[cube / 6 % 6], kCubeLevels[cube % 6]};
}

// How far apart two colours look: the RGB distance with red and blue
// weighted by how red the pair is, which follows the eye much better than
// the plain distance and needs no conversion to another colour space.
constexpr long Distance(Rgb a, Rgb b) {
  const long meanRed = (a.red + b.red) / 2;
  const long red = a.red - b.red;
  const long green = a.green - b.green;
  const long blue = a.blue - b.blue;
  return (((512 + meanRed) * red * red) >> 8) + 4 * green * green + (((767 - meanRed) * blue * blue) >> 8);
}

constexpr std::array<std::uint8_t, 16> kNearestPaletteEntry = [] {
  std::array<std::uint8_t, 16> nearest{};
  for (std::size_t pc = 0; pc < kPcPalette.size(); ++pc) {
    int best = kCubeStart;
    for (int index = kCubeStart + 1; index < 256; ++index) {
      if (Distance(kPcPalette[pc], PaletteEntry(index)) < Distance(kPcPalette[pc], PaletteEntry(best))) best = index;
    }
    nearest[pc] = static_cast<std::uint8_t>(best);
  }
  return nearest;
}();

// The name before any "-variant" of a terminal type.
std::string_view BaseNameOf(std::string_view term) { return term.substr(0, term.find('-')); }

// Terminals that show no colour at all: DEC's text terminals, and the
// monochrome variants terminfo names with "-m" or "-mono".
bool TermHasNoColour(std::string_view term) {
  constexpr std::array<std::string_view, 6> kMonochrome = {"vt52", "vt100", "vt102", "vt220", "vt320", "vt420"};
  for (std::string_view name : kMonochrome) {
    if (BaseNameOf(term) == name) return true;
  }
  return term.ends_with("-m") || term.ends_with("-mono");
}

bool IsLinuxConsole(std::string_view term) { return BaseNameOf(term) == "linux"; }

}  // namespace

ColourMode ColourModeOf(std::string_view term, std::string_view colorTerm, std::string_view noColor) {
  if (!noColor.empty() || TermHasNoColour(term)) return ColourMode::kNone;
  if (term.ends_with("-direct")) return ColourMode::kTrueColour;
  const bool names256 = term.find("256color") != std::string_view::npos;
  const bool colorTermCounts = !IsLinuxConsole(term) && !(term.starts_with("screen") && !names256);
  if (colorTermCounts && (colorTerm == "truecolor" || colorTerm == "24bit")) return ColourMode::kTrueColour;
  if (names256) return ColourMode::kPalette256;
  return ColourMode::kAnsi16;
}

bool ReversedWithoutColour(int pcBackground) {
  const int background = pcBackground & 7;
  return background != 0 && background != 1;
}

Rgb PcRgbOf(int pcColour) { return kPcPalette[static_cast<std::size_t>(pcColour & 15)]; }

int AnsiColourOf(int pcColour) {
  // Swap the blue and red bits; green stays.
  const int colour = pcColour & 7;
  return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
}

int Palette256Of(int pcColour) { return kNearestPaletteEntry[static_cast<std::size_t>(pcColour & 15)]; }

}  // namespace velmaris
