#include "share/slot_keys.hpp"

#include <gtest/gtest.h>

namespace velmaris {
namespace {

constexpr std::int64_t kSlot = 10'000'000'000;

TEST(SlotKeys, ASlotIsItsListenersStartAndBand) {
  SlotKeys keys;
  EXPECT_TRUE(keys.FirstTime("N0CALL", 0, 1));
  EXPECT_FALSE(keys.FirstTime("N0CALL", 0, 1));  // QoS 1 brought it twice
  EXPECT_TRUE(keys.FirstTime("VE3/N0CALL", 0, 1));
  EXPECT_TRUE(keys.FirstTime("N0CALL", 0, 2));
  EXPECT_TRUE(keys.FirstTime("N0CALL", kSlot, 1));
}

// The set is bounded: slots two days older than the newest are forgotten,
// those within are still known.
TEST(SlotKeys, ForgetsWhatIsTwoDaysOlderThanTheNewest) {
  SlotKeys keys;
  EXPECT_TRUE(keys.FirstTime("N0CALL", 0, 1));
  EXPECT_TRUE(keys.FirstTime("N0CALL", kSlot, 1));
  EXPECT_TRUE(keys.FirstTime("N0CALL", SlotKeys::kRememberedNanos + kSlot, 1));
  EXPECT_FALSE(keys.FirstTime("N0CALL", kSlot, 1));
  EXPECT_TRUE(keys.FirstTime("N0CALL", 0, 1));
}

}  // namespace
}  // namespace velmaris
