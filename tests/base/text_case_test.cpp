#include "base/text_case.hpp"

#include <gtest/gtest.h>

namespace velmaris {
namespace {

// Only the ASCII letters have a case: a byte above ASCII, a UTF-8 letter
// or a code page 850 one, stays as it is and matches only itself.
TEST(TextCase, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(UpperCase("ve8at-@[`{"), "VE8AT-@[`{");
  EXPECT_EQ(UpperCase("qu\xc3\xa9"
                      "bec \x82"),
            "QU\xc3\xa9"
            "BEC \x82");
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"velmaris.cfg", "VELMARIS.CFG", true},
      {"Ve8At", "vE8aT", true},
      {"", "", true},
      {"VE8AT", "VE8AT ", false},
      {"@", "`", false},
      {"[", "{", false},
      {"\xc3\xa9", "\xc3\x89", false},
      {"velmaris.cfg", "velmaris.cf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace velmaris
