#pragma once

#include <string>
#include <string_view>

namespace velmaris {

// Key texts as the keyboard services deliver them: one character, or a
// character 0 and the PC scan code for a key without a character.
namespace keys {
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\x1b";
inline constexpr std::string_view kBackspace = "\b";
inline std::string Extended(int scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }
// The extended keys by their scan codes; the length is given because the
// text starts with its character 0.
inline constexpr std::string_view kUp("\0\x48", 2);     // 72
inline constexpr std::string_view kLeft("\0\x4B", 2);   // 75
inline constexpr std::string_view kRight("\0\x4D", 2);  // 77
inline constexpr std::string_view kDown("\0\x50", 2);   // 80
inline constexpr std::string_view kF1("\0\x3B", 2);     // 59
static_assert(kUp[1] == 72 && kLeft[1] == 75 && kRight[1] == 77 && kDown[1] == 80 && kF1[1] == 59);
}  // namespace keys

}  // namespace velmaris
