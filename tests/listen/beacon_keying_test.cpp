#include "listen/beacon_keying.hpp"

#include <gtest/gtest.h>

namespace velmaris {
namespace {

TEST(BeaconKeying, EveryBeaconCallSignHasItsMorse) {
  const struct {
    char character;
    const char* code;
  } cases[] = {{'A', ".-"},    {'b', "-..."},  {'K', "-.-"},   {'Q', "--.-"},  {'Y', "-.--"},  {'Z', "--.."},
               {'0', "-----"}, {'1', ".----"}, {'4', "....-"}, {'5', "....."}, {'6', "-...."}, {'9', "----."}};
  for (const auto& c : cases) EXPECT_EQ(MorseOf(c.character), c.code) << c.character;
  EXPECT_FALSE(MorseOf('#'));
}

TEST(BeaconKeying, CallSignRunsKeepTheElementAndLetterGaps) {
  // "4U": ....- then ..-, a letter gap of three elements between.
  const std::vector<KeyDown> runs = CallSignKeying("4U", 10);
  const std::vector<std::pair<double, double>> expected = {{0, 10},  {20, 10},  {40, 10},  {60, 10},
                                                           {80, 30}, {140, 10}, {160, 10}, {180, 30}};
  ASSERT_EQ(runs.size(), expected.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_DOUBLE_EQ(runs[i].startMs, expected[i].first) << i;
    EXPECT_DOUBLE_EQ(runs[i].lengthMs, expected[i].second) << i;
  }
  EXPECT_EQ(CallSignElements("4U"), 21);
  EXPECT_EQ(CallSignElements("E"), 1);
  EXPECT_EQ(CallSignElements(""), 0);
}

}  // namespace
}  // namespace velmaris
