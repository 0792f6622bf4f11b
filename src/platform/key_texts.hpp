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
// The Left arrow, which edits a line as Backspace does: its scan code,
// which the terminal's key decoder sends too, and its text, whose length
// is given because the text starts with its character 0.
inline constexpr int kLeftScanCode = 75;
inline constexpr char kLeftText[] = {'\0', static_cast<char>(kLeftScanCode)};
inline constexpr std::string_view kLeft(kLeftText, sizeof kLeftText);
}  // namespace keys

}  // namespace velmaris
