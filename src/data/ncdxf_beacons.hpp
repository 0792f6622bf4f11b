#pragma once

#include <array>
#include <string_view>

#include "data/beacon_table.hpp"

namespace velmaris {

// The call signs of NCDXF's 18 beacons in the network's transmitting
// order, as NCDXF publishes them: beacon n of the schedule is entry n-1.
inline constexpr std::array<std::string_view, kBeaconCount> kNcdxfCallSigns = {
    "4U1UN", "VE8AT", "W6WX", "KH6RS", "ZL6B", "VK6RBP", "JA2IGY", "RR9O", "VR2B",
    "4S7B",  "ZS6DN", "5Z4B", "4X6TU", "OH2B", "CS3B",   "LU4AA",  "OA4B", "YV5B",
};

// The call sign of a record: its last word, the words parted by blanks
// and tabs. Empty when the record holds none.
constexpr std::string_view CallSignOf(std::string_view record) {
  constexpr std::string_view kSpace = " \t";
  const std::size_t end = record.find_last_not_of(kSpace);
  if (end == std::string_view::npos) return {};
  const std::size_t before = record.find_last_of(kSpace, end);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  return record.substr(start, end + 1 - start);
}

}  // namespace velmaris
