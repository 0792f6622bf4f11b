#include "terminal/colours.hpp"

#include <array>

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

}  // namespace

ColourMode ColourModeOf(std::string_view term, std::string_view colorTerm) {
  if (colorTerm == "truecolor" || colorTerm == "24bit") return ColourMode::kTrueColour;
  if (term.find("256color") != std::string_view::npos) return ColourMode::kPalette256;
  return ColourMode::kAnsi16;
}

Rgb PcRgbOf(int pcColour) { return kPcPalette[static_cast<std::size_t>(pcColour & 15)]; }

int AnsiColourOf(int pcColour) {
  // Swap the blue and red bits; green stays.
  const int colour = pcColour & 7;
  return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
}

int Palette256Of(int pcColour) { return kNearestPaletteEntry[static_cast<std::size_t>(pcColour & 15)]; }

}  // namespace velmaris
