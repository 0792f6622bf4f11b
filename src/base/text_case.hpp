#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace velmaris {

// Letter case as call signs, status words and the beacon file's name know
// it: the 26 ASCII letters alone, whatever the locale, so that a byte
// above ASCII is never taken for a letter of some other character set.

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
  return upper;
}

constexpr bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

}  // namespace velmaris
