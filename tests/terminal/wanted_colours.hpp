#pragma once

// What a terminal must be told for each PC colour in each colour mode,
// written out by hand so that a slip in the program's own tables shows.

#include <array>
#include <cstddef>

#include "terminal/colours.hpp"
#include "terminal/model_terminal.hpp"

namespace velmaris::testing {

// The text mode's palette, 0xRRGGBB.
inline constexpr std::array<int, 16> kPcRgb = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The nearest 256-colour entries: the cube's levels 0, 95, 175 and 255
// stand for 0x00, 0x55, 0xAA and 0xFF; the two middle greys are nearer on
// the grey ramp (88 and 168) than in the cube (95 and 175).
inline constexpr std::array<int, 16> kPcPalette256 = {16,  19, 34, 37, 124, 127, 130, 248,
                                                      240, 63, 83, 87, 203, 207, 227, 231};

// ANSI counts red, green, blue where the PC counts blue, green, red.
inline constexpr std::array<int, 8> kPcAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

inline ShownColour WantedColour(ColourMode mode, int pc) {
  switch (mode) {
    case ColourMode::kPalette256: return {ShownColour::Kind::kPalette, kPcPalette256[static_cast<std::size_t>(pc)]};
    case ColourMode::kTrueColour: return {ShownColour::Kind::kRgb, kPcRgb[static_cast<std::size_t>(pc)]};
    case ColourMode::kNone: return {};  // the terminal's own, never set
    case ColourMode::kAnsi16: break;
  }
  return {ShownColour::Kind::kAnsi, (pc & 8) | kPcAnsi[pc & 7]};
}

inline ShownColour WantedForeground(ColourMode mode, int pc) { return WantedColour(mode, pc & 15); }
// A background is one of the eight dark colours.
inline ShownColour WantedBackground(ColourMode mode, int pc) { return WantedColour(mode, pc & 7); }
// Without colour, what stands on a background other than black (0) and
// blue (1), the screens' own, is set apart by reverse video.
inline bool WantedReverse(ColourMode mode, int pcBackground) {
  const int background = pcBackground & 7;
  return mode == ColourMode::kNone && background != 0 && background != 1;
}

inline constexpr std::array<ColourMode, 4> kColourModes = {ColourMode::kAnsi16, ColourMode::kPalette256,
                                                           ColourMode::kTrueColour, ColourMode::kNone};

inline const char* NameOf(ColourMode mode) {
  switch (mode) {
    case ColourMode::kPalette256: return "256 colours";
    case ColourMode::kTrueColour: return "24-bit colour";
    case ColourMode::kNone: return "no colour";
    case ColourMode::kAnsi16: break;
  }
  return "16 ANSI colours";
}

}  // namespace velmaris::testing
