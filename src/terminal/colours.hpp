#pragma once

#include <cstdint>
#include <string_view>

namespace velmaris {

// How the terminal is told a colour: as one of the 16 ANSI colours, whose
// look the terminal's own palette decides; as the nearest colour of the
// 256-colour palette's fixed cube and grey ramp; as the PC's own red,
// green and blue; or not at all (kNone), the text alone, with reverse
// video for the cells that only their colour sets apart.
enum class ColourMode { kAnsi16, kPalette256, kTrueColour, kNone };

// The mode a terminal shows, from its TERM, COLORTERM and NO_COLOR
// variables (an unset variable as empty):
// - NO_COLOR set to anything: no colour, whatever the terminal can do;
// - a terminal without colour (the VT100 family, a name ending in "-m" or
//   "-mono"): no colour;
// - a TERM ending in "-direct": 24-bit colour;
// - the Linux console, and a TERM starting with "screen" that does not
//   name 256 colours: their own colours, whatever COLORTERM says, since it
//   is often inherited from the terminal around them;
// - COLORTERM "truecolor" or "24bit": 24-bit colour;
// - a TERM with "256color" in its name: 256 colours;
// - else the 16 ANSI colours, which every colour terminal has.
ColourMode ColourModeOf(std::string_view term, std::string_view colorTerm, std::string_view noColor);

// Whether a cell with PC background 0-7 is drawn in reverse video where
// no colour is sent: the screens are black or blue, and what stands out
// on them (title bars, menu bar, the monitor's header) has a background
// of another colour.
bool ReversedWithoutColour(int pcBackground);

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
