#include "data/schedule.hpp"

#include <gtest/gtest.h>

namespace velmaris {
namespace {

TEST(Schedule, CycleMinuteRepeatsEveryThreeMinutesFromTheHour) {
  const struct {
    int minute;
    CycleMinute expected;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 1}, {57, 1}, {58, 2}, {59, 3}};
  for (const auto& c : cases) EXPECT_EQ(CycleMinuteOf(c.minute), c.expected) << "minute " << c.minute;
}

TEST(Schedule, SlotIndexSplitsTheCycleIntoTenSecondSlots) {
  const struct {
    int minute, second;
    SlotIndex expected;
  } cases[] = {{0, 0, 0}, {0, 9, 0}, {0, 10, 1}, {1, 0, 6}, {4, 27, 8}, {59, 59, 17}, {3, 5, 0}, {0, 5, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(SlotIndexOf(c.minute, c.second), c.expected) << c.minute << ":" << c.second;
  }
}

// Selected rows of the network's published timetable: slot, then the
// beacons on bands 1 to 5.
TEST(Schedule, BeaconOnAirFollowsThePublishedTimetable) {
  const struct {
    SlotIndex slot;
    int beacons[5];
  } rows[] = {{0, {1, 18, 17, 16, 15}}, {1, {2, 1, 18, 17, 16}}, {4, {5, 4, 3, 2, 1}},      {5, {6, 5, 4, 3, 2}},
              {6, {7, 6, 5, 4, 3}},     {9, {10, 9, 8, 7, 6}},   {12, {13, 12, 11, 10, 9}}, {17, {18, 17, 16, 15, 14}}};
  for (const auto& row : rows) {
    for (Band band = 1; band <= 5; ++band) {
      EXPECT_EQ(BeaconOnAir(row.slot, band), row.beacons[band - 1]) << "slot " << row.slot << " band " << band;
    }
  }
}

TEST(Schedule, SlotOfBeaconIsTheInverseOfBeaconOnAir) {
  for (int beacon = 1; beacon <= 18; ++beacon) {
    for (Band band = 1; band <= 5; ++band) {
      const SlotIndex slot = SlotOfBeacon(beacon, band);
      ASSERT_GE(slot, 0);
      ASSERT_LT(slot, 18);
      EXPECT_EQ(BeaconOnAir(slot, band), beacon) << "beacon " << beacon << " band " << band;
    }
  }
  EXPECT_EQ(SlotOfBeacon(18, 2), 0);
}

TEST(Schedule, EveryBandCarriesADifferentBeaconInEverySlot) {
  for (SlotIndex slot = 0; slot < 18; ++slot) {
    for (Band a = 1; a <= 5; ++a) {
      for (Band b = a + 1; b <= 5; ++b) EXPECT_NE(BeaconOnAir(slot, a), BeaconOnAir(slot, b));
    }
  }
}

TEST(Schedule, OnlyALowerCaseYAtTheBandsPositionIsActive) {
  const struct {
    const char* text;
    Band band;
    bool active;
  } cases[] = {{"yynyy United of nation 4U1UN", 1, true},
               {"yynyy United of nation 4U1UN", 3, false},
               {"yynyy United of nation 4U1UN", 5, true},
               {"YYYYY", 1, false},
               {"yyy", 3, true},
               {"yyy", 4, false},
               {"yyy", 5, false},
               {"", 1, false},
               {" yyyy", 1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsActiveOnBand(BeaconRecord{c.text}, c.band), c.active) << '"' << c.text << "\" band " << c.band;
  }
}

TEST(Schedule, ThePreviousBeaconOfTheFirstIsTheLast) {
  EXPECT_EQ(PreviousBeacon(1), 18);
  EXPECT_EQ(PreviousBeacon(10), 9);
}

}  // namespace
}  // namespace velmaris
