#pragma once

#include "data/beacon_table.hpp"

namespace velmaris {

// The beacon network's timetable: 18 beacons share five bands in
// ten-second slots, the pattern repeating every three minutes. All pure.

using Band = int;         // 1-5: 14.100, 18.110, 21.150, 24.930, 28.200 MHz
using CycleMinute = int;  // 1-3: minute of the three-minute cycle
using SlotIndex = int;    // 0-17: ten-second slot within the cycle

inline constexpr int kBandCount = 5;
inline constexpr int kSlotCount = 18;

CycleMinute CycleMinuteOf(int minute);
SlotIndex SlotIndexOf(int minute, int second);
int BeaconOnAir(SlotIndex slot, Band band);
SlotIndex SlotOfBeacon(int beacon, Band band);
bool IsActiveOnBand(const BeaconRecord& record, Band band);
int PreviousBeacon(int beacon);

}  // namespace velmaris
