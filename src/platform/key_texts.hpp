#pragma once

#include <string>

namespace velmaris {

// Key texts as the keyboard services deliver them: one character, or a
// character 0 and the PC scan code for a key without a character.
namespace keys {
inline const std::string kEnter = "\r";
inline const std::string kEscape = "\x1b";
inline const std::string kBackspace = "\b";
inline std::string Extended(int scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }
inline const std::string kUp = Extended(72);
inline const std::string kLeft = Extended(75);
inline const std::string kRight = Extended(77);
inline const std::string kDown = Extended(80);
inline const std::string kF1 = Extended(59);
}  // namespace keys

}  // namespace velmaris
