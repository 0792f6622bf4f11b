#include "data/locator.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "data/beacon_locations.hpp"
#include "data/ncdxf_beacons.hpp"

namespace velmaris {
namespace {

constexpr double kHalfEarthKm = 6371.0 * std::numbers::pi;

TEST(Locator, TheCentreOfASquareOrSubsquare) {
  const struct {
    const char* locator;
    double latitude, longitude;
  } cases[] = {
      {"JJ00", 0.5, 1.0},                                // the square north-east of 0 N 0 E
      {"FN30", 40.5, -73.0},                             // New York's square
      {"FN30as", 40.0 + 18.5 / 24, -74.0 + 0.5 / 12},    // its subsquare a, s
      {"fn30AS", 40.0 + 18.5 / 24, -74.0 + 0.5 / 12},    // either case
      {"AA00aa", -90.0 + 0.5 / 24, -180.0 + 0.5 / 12},   // the first corner
      {"RR99xx", 90.0 - 0.5 / 24, 180.0 - 0.5 / 12},     // the last
      {"RE78tw", -42.0 + 22.5 / 24, 174.0 + 19.5 / 12},  // south and east: New Zealand
  };
  for (const auto& c : cases) {
    const auto centre = LocatorCentre(c.locator);
    ASSERT_TRUE(centre) << c.locator;
    EXPECT_NEAR(centre->latitudeDeg, c.latitude, 1e-9) << c.locator;
    EXPECT_NEAR(centre->longitudeDeg, c.longitude, 1e-9) << c.locator;
  }
}

TEST(Locator, RefusesWhatIsNoLocator) {
  for (const char* bad : {"", "F", "FN3", "FN30a", "FN30asx", "FN30as00", "SN30", "FS30", "FNA0", "FN3O", "FN30ay",
                          "FN30za", "FN30 a", " FN30", "FN-1", "FN30a\xc3"}) {
    EXPECT_FALSE(LocatorCentre(bad)) << '"' << bad << '"';
  }
}

TEST(Locator, GreatCircleDistancesOnTheSphere) {
  const struct {
    GeoPoint from, to;
    double km;
  } cases[] = {
      {{10, 20}, {10, 20}, 0},
      {{0, 0}, {0, 90}, kHalfEarthKm / 2},
      {{90, 0}, {-90, 0}, kHalfEarthKm},
      {{0, 0}, {0, 180}, kHalfEarthKm},
      // Across the date line the short way, not round the world.
      {{0, 179}, {0, -179}, kHalfEarthKm / 90},
      // Along a meridian, a degree of latitude anywhere.
      {{59.5, 24}, {60.5, 24}, kHalfEarthKm / 180},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(GreatCircleKm(c.from, c.to), c.km, 1e-6 * kHalfEarthKm)
        << c.from.latitudeDeg << "," << c.from.longitudeDeg << " to " << c.to.latitudeDeg << "," << c.to.longitudeDeg;
    EXPECT_NEAR(GreatCircleKm(c.to, c.from), c.km, 1e-6 * kHalfEarthKm);
  }
}

TEST(Locator, ShortPathDelayIsTheDistanceAtTheSpeedOfLight) {
  // Half the world round is the longest short path: some 66.8 ms.
  EXPECT_NEAR(ShortPathDelayMs({0, 0}, {0, 180}), kHalfEarthKm / 299.792458, 1e-9);
  EXPECT_NEAR(ShortPathDelayMs({0, 0}, {0, 180}), 66.76, 0.01);
  // The facts' rule of thumb: about 3.3 ms a 1000 km.
  EXPECT_NEAR(ShortPathDelayMs({0, 0}, {1000.0 / (kHalfEarthKm / 180), 0}), 3.336, 0.001);
}

TEST(BeaconLocations, EveryBeaconHasALocatorThatReads) {
  for (std::size_t i = 0; i < kBeaconLocators.size(); ++i) {
    EXPECT_TRUE(LocatorCentre(kBeaconLocators[i]))
        << kNcdxfCallSigns[i] << ": \"" << std::string(kBeaconLocators[i]) << '"';
  }
}

TEST(BeaconLocations, BeaconsStandWhereTheyAreKnownToStand) {
  // A few sites by their towns' coordinates: VE8AT in Inuvik now, not in
  // Eureka, 4U1UN in Manhattan, ZL6B near Masterton, LU4AA in Buenos Aires.
  const struct {
    int beacon;
    GeoPoint town;
  } cases[] = {{2, {68.36, -133.72}}, {1, {40.75, -73.97}}, {5, {-40.95, 175.66}}, {16, {-34.6, -58.4}}};
  for (const auto& c : cases) {
    EXPECT_LT(GreatCircleKm(BeaconLocation(c.beacon), c.town), 30.0)
        << kNcdxfCallSigns[static_cast<std::size_t>(c.beacon - 1)];
  }
}

}  // namespace
}  // namespace velmaris
