#pragma once

#include <array>
#include <string_view>

#include "data/beacon_table.hpp"
#include "data/locator.hpp"

namespace velmaris {

// Where the 18 beacons stand, as Maidenhead locators in the network's
// transmitting order (entry n-1 is beacon n, as in kNcdxfCallSigns).
//
// The locators are those of NCDXF's list of beacon locations
// (https://www.ncdxf.org/beacon/beaconlocations.html), VE8AT at its new
// site in Inuvik, NT, no longer in Eureka (EQ79ax). A subsquare is about
// 5 by 5 km, some 0.02 ms of light: far finer than a beacon's delay can
// be read.
inline constexpr std::array<std::string_view, kBeaconCount> kBeaconLocators = {
    "FN30as",  // 4U1UN  United Nations, New York
    "CP38gh",  // VE8AT  Inuvik, Northwest Territories
    "CM97bd",  // W6WX   Mt. Umunhum, California
    "BL10ts",  // KH6RS  Maui, Hawaii
    "RE78tw",  // ZL6B   Masterton, New Zealand
    "OF87av",  // VK6RBP Rolystone, Western Australia
    "PM84jk",  // JA2IGY Mt. Asama, Japan
    "NO14kx",  // RR9O   Novosibirsk, Russia
    "OL72bg",  // VR2B   Hong Kong
    "MJ96wv",  // 4S7B   Colombo, Sri Lanka
    "KG33xi",  // ZS6DN  Pretoria, South Africa
    "KI88ks",  // 5Z4B   Kariobangi, Kenya
    "KM72jb",  // 4X6TU  Tel Aviv, Israel
    "KP20eh",  // OH2B   Lohja, Finland
    "IM12or",  // CS3B   Sao Jorge, Madeira
    "GF05tj",  // LU4AA  Buenos Aires, Argentina
    "FH17mw",  // OA4B   Lima, Peru
    "FJ69cc",  // YV5B   Caracas, Venezuela
};

// Beacon n's place (1 to 18; the caller keeps to them).
inline GeoPoint BeaconLocation(int beacon) {
  return *LocatorCentre(kBeaconLocators[static_cast<std::size_t>(beacon - 1)]);
}

}  // namespace velmaris
