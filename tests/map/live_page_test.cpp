#include "map/live_page.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmaris {
namespace {

// What the page shows of the lines comes through the printable rule and
// HTML's escapes: a call sign from the list may hold anything.
TEST(LivePage, TheLinesAreEscapedAndThePageIsPlainAscii) {
  const std::string page =
      LivePageHtml({"JO62qm", "14:03:00 14.100 <b>&X\xc3\xa9\x1b[2J heard", "14:06:00 clock +3 ms, \"ok\""});
  EXPECT_NE(page.find("<pre id=\"slot\">14:03:00 14.100 &lt;b&gt;&amp;X\\xc3\\xa9\\x1b[2J heard</pre>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<pre id=\"clock\">14:06:00 clock +3 ms, &quot;ok&quot;</pre>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  for (const char c : page) EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << static_cast<int>(c);
  // It comes again by itself, and loads nothing but its two pictures.
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"10\">"), std::string::npos);
  EXPECT_NE(page.find("src=\"map.svg\""), std::string::npos);
  EXPECT_NE(page.find("src=\"chart.svg\""), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("//"), std::string::npos);
}

TEST(LivePage, BeforeTheFirstClockReadingThePageSaysSo) {
  EXPECT_NE(LivePageHtml({"JO62", "14:03:00 14.100 4U1UN    not heard", ""})
                .find("<pre id=\"clock\">no clock read from the air yet</pre>"),
            std::string::npos);
}

}  // namespace
}  // namespace velmaris
