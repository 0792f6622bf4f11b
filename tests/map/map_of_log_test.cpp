#include "map/map_of_log.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace velmaris {
namespace {

ListenLog ReadLog(const std::string& rows) {
  std::istringstream in(std::string(ListenLogHeader()) + "\n" + rows);
  auto read = ReadListenLog(in, 24);
  EXPECT_TRUE(std::holds_alternative<ListenLog>(read));
  return std::holds_alternative<ListenLog>(read) ? std::get<ListenLog>(read) : ListenLog{};
}

const GeoPoint kBerlin = *LocatorCentre("JO62qm");

const HeardWay& WayOf(const BandPaths& band, int beacon, PathVerdict way) {
  return band.ways[static_cast<std::size_t>(beacon - 1)][static_cast<std::size_t>(way)];
}

// Each beacon's best SNR by each way round: the best of its slots, a slot
// without its 100-W dash at the scale's foot, one without a verdict as
// the short path; slots not heard or not measured draw nothing.
TEST(MapOfLog, TheBestOfEachWayRound) {
  const auto log = ReadLog(
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,4,10.0,,,,702,40,short\n"
      "2026-12-25T14:06:00Z,14.100,4U1UN,on,yes,4,20.0,,,,702,40,short\n"
      "2026-12-25T14:09:00Z,14.100,4U1UN,on,yes,4,15.0,,,,702,40,long\n"
      "2026-12-25T14:12:00Z,14.100,4U1UN,on,yes,4,-5.0,,,,702,40,\n"
      "2026-12-25T14:03:10Z,14.100,VE8AT,on,yes,0,,,,,702,40,undecided\n"
      "2026-12-25T14:03:20Z,14.100,W6WX,on,no,0,,,,,,,\n"
      "2026-12-25T14:03:30Z,14.100,KH6RS,on,,,,,,,,,\n");
  const MapPicture picture = MapOfLog(log, kBerlin, "JO62qm", std::nullopt);
  ASSERT_EQ(picture.bands.size(), 1u);
  const BandPaths& band = picture.bands[0];
  EXPECT_EQ(band.band, 1);
  const struct {
    int beacon;
    PathVerdict way;
    bool heard;
    double best;
  } expected[] = {
      {1, PathVerdict::kShort, true, 20.0},   {1, PathVerdict::kLong, true, 15.0},
      {1, PathVerdict::kUndecided, false, 0}, {2, PathVerdict::kUndecided, true, -20.0},
      {2, PathVerdict::kShort, false, 0},     {3, PathVerdict::kShort, false, 0},
      {4, PathVerdict::kShort, false, 0},
  };
  for (const auto& e : expected) {
    const HeardWay& way = WayOf(band, e.beacon, e.way);
    EXPECT_EQ(way.heard, e.heard) << e.beacon << " " << PathVerdictName(e.way);
    if (e.heard) {
      EXPECT_DOUBLE_EQ(way.bestSnrDb, e.best) << e.beacon << " " << PathVerdictName(e.way);
    }
  }
  EXPECT_EQ(picture.calls[0], "4U1UN");
  EXPECT_EQ(picture.calls[17], "YV5B");  // a beacon the log never named keeps the network's call
}

// A log without the path column (or with it empty): the way is told from
// the delay by the clock the cycle's own strong beacons give, here 80 ms
// ahead: 4U1UN at 101 ms is 21 ms of light, the short way (read without
// the clock, nearer the long way's 116 ms), and W6WX at 187 ms 107 ms, the
// long way. With fewer than three strong beacons a cycle reads no clock,
// and its slots count as the short path.
TEST(MapOfLog, AnOlderLogTellsTheWayByItsOwnClock) {
  const std::string older = "utc,band,call,listed,heard,dashes,snr_100w,snr_10w,snr_1w,snr_100mw,pitch_hz,delay_ms\n";
  const std::string cycle =
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,4,12.0,,,,702,101\n"
      "2026-12-25T14:03:20Z,14.100,W6WX,on,yes,4,6.0,,,,702,187\n"
      "2026-12-25T14:04:00Z,14.100,JA2IGY,on,yes,4,9.0,,,,702,110\n"
      "2026-12-25T14:05:00Z,14.100,4X6TU,on,yes,4,15.0,,,,702,90\n"
      "2026-12-25T14:05:10Z,14.100,OH2B,on,yes,4,20.0,,,,702,84\n"
      // The next cycle: two strong beacons only.
      "2026-12-25T14:06:00Z,14.100,4U1UN,on,yes,4,12.0,,,,702,101\n"
      "2026-12-25T14:06:20Z,14.100,W6WX,on,yes,4,8.0,,,,702,187\n";
  std::istringstream in(older + cycle);
  auto read = ReadListenLog(in, 24);
  ASSERT_TRUE(std::holds_alternative<ListenLog>(read));
  const MapPicture picture = MapOfLog(std::get<ListenLog>(read), kBerlin, "JO62qm", std::nullopt);
  ASSERT_EQ(picture.bands.size(), 1u);
  const BandPaths& band = picture.bands[0];
  EXPECT_TRUE(WayOf(band, 3, PathVerdict::kLong).heard);
  EXPECT_DOUBLE_EQ(WayOf(band, 3, PathVerdict::kLong).bestSnrDb, 6.0);
  EXPECT_TRUE(WayOf(band, 3, PathVerdict::kShort).heard);  // the next cycle's, without a clock
  EXPECT_DOUBLE_EQ(WayOf(band, 3, PathVerdict::kShort).bestSnrDb, 8.0);
  for (const int beacon : {1, 7, 13, 14}) {
    EXPECT_TRUE(WayOf(band, beacon, PathVerdict::kShort).heard) << beacon;
    EXPECT_FALSE(WayOf(band, beacon, PathVerdict::kLong).heard) << beacon;
  }
}

TEST(MapOfLog, OneMapABandTheWindowHoldsOrTheBandAsked) {
  const auto log = ReadLog(
      "2026-12-25T14:03:10Z,28.200,LU4AA,on,no,0,,,,,,,\n"
      "2026-12-25T14:03:00Z,18.110,YV5B,on,yes,1,1.0,,,,702,40,short\n");
  const struct {
    std::optional<int> asked;
    std::vector<int> bands;
  } cases[] = {{std::nullopt, {2, 5}}, {5, {5}}, {3, {3}}};
  for (const auto& c : cases) {
    const MapPicture picture = MapOfLog(log, kBerlin, "JO62qm", c.asked);
    std::vector<int> bands;
    for (const auto& band : picture.bands) bands.push_back(band.band);
    EXPECT_EQ(bands, c.bands) << c.asked.value_or(0);
  }
}

}  // namespace
}  // namespace velmaris
