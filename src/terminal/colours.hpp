#pragma once

#include <cstdint>
#include <string_view>

namespace velmaris {

// How the terminal is told a colour: as one of the 16 ANSI colours, whose
// look the terminal's own palette decides; as the nearest colour of the
// 256-colour palette's fixed cube and grey ramp; or as the PC's own
// red, green and blue.
enum class ColourMode { kAnsi16, kPalette256, kTrueColour };

// The mode a terminal shows, from its TERM and COLORTERM variables (an
// unset variable as empty). COLORTERM "truecolor" or "24bit" says 24-bit
// colour; else a TERM with "256color" in its name says 256 colours; else
// the 16 ANSI colours, which every colour terminal has.
ColourMode ColourModeOf(std::string_view term, std::string_view colorTerm);

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

// The colour the PC's text mode shows for palette colour 0-15.
Rgb PcRgbOf(int pcColour);

// The ANSI colour (0-7) of PC palette colour 0-7: the PC counts its
// colour bits as blue, green, red where ANSI counts red, green, blue.
int AnsiColourOf(int pcColour);

// The 256-colour palette entry (16-255) nearest to PC palette colour
// 0-15. Entries 0-15 are left out: they are the ANSI colours again, as
// the terminal's palette has them.
int Palette256Of(int pcColour);

}  // namespace velmaris
