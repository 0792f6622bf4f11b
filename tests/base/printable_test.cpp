#include "base/printable.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmaris {
namespace {

// The same text through each of the ways to show it: for a person
// (UTF-8 kept) and for plain ASCII.
TEST(Printable, KeepsWhatPrintsAndEscapesEveryOtherByte) {
  const struct {
    const char* name;
    std::string text;
    std::string forPerson;
    std::string ascii;
  } cases[] = {
      {"plain ASCII", "Canada VE8AT ~", "Canada VE8AT ~", "Canada VE8AT ~"},
      {"a UTF-8 letter",
       "Qu\xc3\xa9"
       "bec",
       "Qu\xc3\xa9"
       "bec",
       "Qu\\xc3\\xa9bec"},
      {"a sign of three bytes", "\xe2\x94\x80", "\xe2\x94\x80", "\\xe2\\x94\\x80"},
      {"the no-break space, first after C1",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b",
       "a\\xc2\\xa0b"},
      {"an escape sequence", "x\x1b[2Jy", "x\\x1b[2Jy", "x\\x1b[2Jy"},
      {"a line end, a tab and DEL", "a\n\tb\x7f", "a\\x0a\\x09b\\x7f", "a\\x0a\\x09b\\x7f"},
      {"a NUL", std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
      {"a C1 control in UTF-8",
       "a\xc2\x9b"
       "2J",
       "a\\xc2\\x9b2J", "a\\xc2\\x9b2J"},
      {"a C1 control as a byte",
       "a\x9b"
       "2J",
       "a\\x9b2J", "a\\x9b2J"},
      {"a code page 850 letter",
       "Qu\x82"
       "bec",
       "Qu\\x82bec", "Qu\\x82bec"},
      {"a byte that is never UTF-8",
       "a\xff"
       "b",
       "a\\xffb", "a\\xffb"},
      {"a character cut short", "a\xe2\x82", "a\\xe2\\x82", "a\\xe2\\x82"},
      {"a character broken off",
       "\xe2\x82"
       "A\xc3\xa9",
       "\\xe2\\x82A\xc3\xa9", "\\xe2\\x82A\\xc3\\xa9"},
      {"an overlong form", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printable(c.text), c.forPerson);
    EXPECT_EQ(PrintableAscii(c.text), c.ascii);
  }
}

// A character counts one place, an escape its four; the cut never falls
// inside either.
TEST(PrintableCut, CutsWholeCharactersAndEscapesAfterTheLongest) {
  const std::string a(6, 'a');
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"as long as may be shown", std::string(10, 'b'), std::string(10, 'b')},
      {"one character longer", std::string(11, 'b'), std::string(10, 'b') + "..."},
      {"letters of two bytes count one place each", std::string(5, 'b') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       std::string(5, 'b') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"a letter of two bytes past the last place", std::string(10, 'b') + "\xc3\xa9", std::string(10, 'b') + "..."},
      {"an escape that ends on the last place", a + "\x1b", a + "\\x1b"},
      {"an escape on the last place, more after it", a + "\x1b" + "z", a + "\\x1b..."},
      {"an escape that would go past the last place", a + "zz\x1b", a + "zz..."},
      {"nothing at all", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrintableCut(c.text, 10), c.shown);
  }
}

}  // namespace
}  // namespace velmaris
