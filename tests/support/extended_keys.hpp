#pragma once

#include <string_view>

#include "platform/key_texts.hpp"

// Extended keys that the tests type, as the keyboard services deliver
// them: a character 0 and the PC scan code. The program itself compares
// none of them, so they are written here, where the tests that press
// them can read them.
namespace velmaris::keys {
inline constexpr std::string_view kUp("\0\x48", 2);    // 72
inline constexpr std::string_view kDown("\0\x50", 2);  // 80
inline constexpr std::string_view kF1("\0\x3B", 2);    // 59
}  // namespace velmaris::keys
