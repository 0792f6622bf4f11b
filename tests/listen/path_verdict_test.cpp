#include "listen/path_verdict.hpp"

#include <gtest/gtest.h>

#include "data/beacon_locations.hpp"
#include "data/ncdxf_beacons.hpp"

namespace velmaris {
namespace {

int BeaconNamed(std::string_view call) {
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    if (kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)] == call) return beacon;
  }
  ADD_FAILURE() << call << " is no beacon";
  return 1;
}

// The times below are those of light over 1.035 times the great circle:
// Berlin (JO62qm) to New York (4U1UN) 22.0 ms short, 116.2 ms long.
TEST(PathVerdict, TheDelayLessOffsetAndLatencyAgainstBothWays) {
  const struct {
    const char* listener;
    const char* beacon;
    double delayMs, offsetMs, latencyMs;
    PathVerdict wanted;
    const char* why;
  } cases[] = {
      {"JO62qm", "4U1UN", 60, 38, 0, PathVerdict::kShort, "22 ms travelled: the short path"},
      {"JO62qm", "4U1UN", 154, 38, 0, PathVerdict::kLong, "116 ms: the long path"},
      {"JO62qm", "4U1UN", 60, 20, 18, PathVerdict::kShort, "the latency comes off too"},
      {"JO62qm", "4U1UN", 154, 20, 18, PathVerdict::kLong, "the latency comes off too"},
      {"JO62qm", "4U1UN", 130, 20, 50, PathVerdict::kShort, "without the latency taken off it would read long"},
      {"JO62qm", "4U1UN", -10, -32, 0, PathVerdict::kShort, "a clock behind: early, and still short"},
      {"JO62qm", "4U1UN", 84, -32, 0, PathVerdict::kLong, "a clock behind, the long path"},
      {"JO62qm", "4U1UN", 68, 0, 0, PathVerdict::kShort, "just short of half way (69.1 ms)"},
      {"JO62qm", "4U1UN", 70, 0, 0, PathVerdict::kLong, "just past half way"},
      {"JO62qm", "LU4AA", 45, 0, 0, PathVerdict::kShort, "Buenos Aires, 41.1 ms against 97.1 ms"},
      {"JO62qm", "LU4AA", 95, 0, 0, PathVerdict::kLong, "Buenos Aires the long way"},
      {"FN30as", "4U1UN", 1, 0, 0, PathVerdict::kShort, "next door to the beacon"},
      {"FN30as", "4U1UN", 138, 0, 0, PathVerdict::kLong, "right round the Earth, 138 ms"},
      // Near the antipode the two ways come within milliseconds.
      {"JO62qm", "ZL6B", 63, 0, 0, PathVerdict::kShort, "New Zealand from Berlin: 62.7 against 75.5 ms, told"},
      {"JO62qm", "ZL6B", 75, 0, 0, PathVerdict::kLong, "and the long way, 12.8 ms apart"},
      {"IO91", "ZL6B", 65, 0, 0, PathVerdict::kUndecided, "from London 65.0 against 73.2 ms: 8.2 ms apart"},
      {"IO91", "ZL6B", 73, 0, 0, PathVerdict::kUndecided, "whichever it lies at"},
      {"FN20", "VK6RBP", 64, 0, 0, PathVerdict::kUndecided, "Perth from Pennsylvania: 9.4 ms apart"},
      {"IN80", "ZL6B", 69, 0, 0, PathVerdict::kUndecided, "Madrid, New Zealand's antipode: under a ms apart"},
      {"IN80", "ZL6B", 500, 0, 0, PathVerdict::kUndecided, "a misread delay tells nothing there either"},
  };
  for (const auto& c : cases) {
    const GeoPoint listener = *LocatorCentre(c.listener);
    const GeoPoint beacon = BeaconLocation(BeaconNamed(c.beacon));
    EXPECT_EQ(PathVerdictName(JudgePath(listener, beacon, c.delayMs, c.offsetMs, c.latencyMs)),
              PathVerdictName(c.wanted))
        << c.listener << " " << c.beacon << " delay " << c.delayMs << ": " << c.why;
  }
}

TEST(PathVerdict, TheTimesOfBothWaysMakeTheWholeCircle) {
  const PathTimes times = SkyPathTimes(*LocatorCentre("JO62qm"), BeaconLocation(BeaconNamed("4U1UN")));
  EXPECT_NEAR(times.shortMs, 22.0, 0.1);
  EXPECT_NEAR(times.longMs, 116.2, 0.1);
  // 40030 km, 3.5 % longer, at the speed of light.
  EXPECT_NEAR(times.shortMs + times.longMs, 40030.2 * 1.035 / 299.792458, 0.01);
}

TEST(PathVerdict, NamesReadBackAndNothingElseIsOne) {
  for (const auto verdict : {PathVerdict::kShort, PathVerdict::kLong, PathVerdict::kUndecided}) {
    EXPECT_EQ(PathVerdictNamed(PathVerdictName(verdict)), verdict);
  }
  for (const char* bad : {"", "Short", "longer", "undecided ", "none"}) EXPECT_FALSE(PathVerdictNamed(bad)) << bad;
}

}  // namespace
}  // namespace velmaris
