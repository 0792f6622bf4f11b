#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmaris {
namespace {

using Kind = Utf8Character::Kind;

// Each edge of the well-formed ranges, and a byte either side of it.
TEST(DecodeUtf8, TellsCompleteIncompleteAndInvalidApart) {
  const struct {
    const char* name;
    std::string bytes;
    Kind kind;
    std::size_t length;
    char32_t codePoint;
  } cases[] = {
      {"ASCII", "A", Kind::kComplete, 1, U'A'},
      {"a control byte is a character", "\x1b[", Kind::kComplete, 1, 0x1B},
      {"two bytes", "\xc3\xa9x", Kind::kComplete, 2, U'é'},
      {"the smallest of two bytes", "\xc2\x80", Kind::kComplete, 2, 0x80},
      {"three bytes", "\xe2\x94\x80", Kind::kComplete, 3, 0x2500},
      {"the last before the surrogates", "\xed\x9f\xbf", Kind::kComplete, 3, 0xD7FF},
      {"four bytes", "\xf0\x9f\x93\xbb", Kind::kComplete, 4, 0x1F4FB},
      {"the last code point", "\xf4\x8f\xbf\xbf", Kind::kComplete, 4, 0x10FFFF},
      {"a lead byte alone", "\xc3", Kind::kIncomplete, 1, 0},
      {"three of four bytes", "\xf0\x9f\x93", Kind::kIncomplete, 3, 0},
      {"a stray continuation byte", "\xa9", Kind::kInvalid, 1, 0},
      {"an overlong slash", "\xc0\xaf", Kind::kInvalid, 1, 0},
      {"an overlong form of three bytes", "\xe0\x9f\xbf", Kind::kInvalid, 1, 0},
      {"a surrogate", "\xed\xa0\x80", Kind::kInvalid, 1, 0},
      {"above U+10FFFF", "\xf4\x90\x80\x80", Kind::kInvalid, 1, 0},
      {"no lead byte at all", "\xff", Kind::kInvalid, 1, 0},
      {"broken off after the lead", "\xc3x", Kind::kInvalid, 1, 0},
      {"broken off after two of four",
       "\xf0\x9f"
       "A",
       Kind::kInvalid, 2, 0},
      {"broken off by a new lead", "\xe2\x94\xc3\xa9", Kind::kInvalid, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Utf8Character character = DecodeUtf8(c.bytes);
    EXPECT_EQ(character.kind, c.kind);
    EXPECT_EQ(character.length, c.length);
    if (c.kind == Kind::kComplete) {
      EXPECT_EQ(character.codePoint, c.codePoint);
    }
  }
}

TEST(IsUtf8, WantsEveryCharacterWholeToTheEnd) {
  EXPECT_TRUE(IsUtf8(""));
  EXPECT_TRUE(
      IsUtf8("Qu\xc3\xa9"
             "bec"));
  EXPECT_FALSE(
      IsUtf8("Qu\xe9"
             "bec"))
      << "Latin-1";
  EXPECT_FALSE(IsUtf8("Qu\xc3")) << "cut short at the end";
}

}  // namespace
}  // namespace velmaris
