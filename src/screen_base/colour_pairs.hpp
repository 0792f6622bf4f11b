#pragma once

#include "platform/services.hpp"

namespace velmaris {

// The colours of the PC's text screen, by number, that the screens draw in.
enum Colour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kRed = 4,
  kLightGrey = 7,
  kLightGreen = 10,
  kYellow = 14,
  kBrightWhite = 15,
};

// A foreground on a background: screens name the pair they draw in
// instead of passing two bare numbers.
struct ColourPair {
  Colour foreground;
  Colour background;
};

// Most screens draw on blue; their bars are red.
inline constexpr ColourPair kBrightWhiteOnBlue{kBrightWhite, kBlue};
inline constexpr ColourPair kLightGreyOnBlue{kLightGrey, kBlue};
inline constexpr ColourPair kYellowOnBlue{kYellow, kBlue};
inline constexpr ColourPair kGreenOnBlue{kGreen, kBlue};
inline constexpr ColourPair kLightGreenOnBlue{kLightGreen, kBlue};
inline constexpr ColourPair kBrightWhiteOnRed{kBrightWhite, kRed};
inline constexpr ColourPair kYellowOnRed{kYellow, kRed};
inline constexpr ColourPair kBlackOnRed{kBlack, kRed};
// The terminal's own colours, in which the program leaves the screen.
inline constexpr ColourPair kLightGreyOnBlack{kLightGrey, kBlack};

inline void UseColours(Services& io, ColourPair colours) { io.SetColour(colours.foreground, colours.background); }

}  // namespace velmaris
