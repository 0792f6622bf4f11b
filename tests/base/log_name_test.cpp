#include "base/log_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/utc_text.hpp"

namespace velmaris {
namespace {

std::int64_t At(const char* text) { return ParseUtcInstant(text).value(); }

struct NameCase {
  const char* pattern;
  const char* slotStart;
  const char* name;
};

TEST(LogNameTest, PutsTheUtcDateOfTheSlotIn) {
  const NameCase cases[] = {
      {"/var/lib/velmaris/%Y-%m-%d.csv", "2026-12-25T14:03:10Z", "/var/lib/velmaris/2026-12-25.csv"},
      // The last slot of a day and the first of the next.
      {"%Y%m%d.csv", "2026-12-31T23:59:50Z", "20261231.csv"},
      {"%Y%m%d.csv", "2027-01-01T00:00:00Z", "20270101.csv"},
      {"leap-%m-%d", "2028-02-29T12:00:00Z", "leap-02-29"},
      {"100%%-%d%%", "2026-03-05T00:00:00Z", "100%-05%"},
      {"%%Y stays", "2026-03-05T00:00:00Z", "%Y stays"},
      {"plain.csv", "2026-03-05T00:00:00Z", "plain.csv"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(LogNameFault(c.pattern), std::nullopt) << c.pattern;
    EXPECT_EQ(LogNameFor(c.pattern, At(c.slotStart)), c.name) << c.pattern << " at " << c.slotStart;
  }
}

TEST(LogNameTest, RefusesAPercentThatStandsForNothingItKnows) {
  const std::pair<const char*, const char*> cases[] = {
      {"log-%H.csv", "%H is none of %Y, %m, %d and %%"},
      {"log-%y.csv", "%y is none of %Y, %m, %d and %%"},
      {"%", "a % at its end stands for nothing (%% is a %)"},
      {"log%%%", "a % at its end stands for nothing (%% is a %)"},
  };
  for (const auto& [pattern, fault] : cases) EXPECT_EQ(LogNameFault(pattern), fault) << pattern;
}

}  // namespace
}  // namespace velmaris
