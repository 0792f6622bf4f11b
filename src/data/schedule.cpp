#include "data/schedule.hpp"

namespace velmaris {

namespace {

// The remainder in 0..divisor-1, also for a negative left operand.
int Mod(int value, int divisor) { return ((value % divisor) + divisor) % divisor; }

}  // namespace

CycleMinute CycleMinuteOf(int minute) { return Mod(minute, 3) + 1; }

SlotIndex SlotIndexOf(int minute, int second) { return (CycleMinuteOf(minute) - 1) * 6 + second / 10; }

// Band 1 carries beacon k+1 in slot k; each higher band carries the beacon
// that was on the band below one slot earlier.
int BeaconOnAir(SlotIndex slot, Band band) { return Mod(slot - (band - 1), kSlotCount) + 1; }

SlotIndex SlotOfBeacon(int beacon, Band band) { return Mod(beacon - 1 + band - 1, kSlotCount); }

bool IsActiveOnBand(const BeaconRecord& record, Band band) {
  const auto position = static_cast<std::size_t>(band);
  return band >= 1 && position <= record.text.size() && record.text[position - 1] == 'y';
}

int PreviousBeacon(int beacon) { return beacon == 1 ? kBeaconCount : beacon - 1; }

}  // namespace velmaris
