#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "data/schedule.hpp"

namespace velmaris {

// The five beacon frequencies: the name every text gives a band, and the
// dial frequency a receiver is tuned to.
struct BandFrequency {
  std::string_view name;  // "14.100": MHz, three decimals
  std::int64_t hertz;     // 14100000
};

inline constexpr std::array<BandFrequency, kBandCount> kBandFrequencies = {{
    {"14.100", 14100000},
    {"18.110", 18110000},
    {"21.150", 21150000},
    {"24.930", 24930000},
    {"28.200", 28200000},
}};

// Band 1 (14.100 MHz) to band 5 (28.200 MHz); the caller keeps to 1-5.
constexpr const BandFrequency& FrequencyOfBand(Band band) {
  return kBandFrequencies[static_cast<std::size_t>(band - 1)];
}

}  // namespace velmaris
