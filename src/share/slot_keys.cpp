/*
 * Groups the slots seen by start time, so that erasing the map's front forgets the oldest at once.
 */
#include "share/slot_keys.hpp"

namespace velmaris {

bool SlotKeys::FirstTime(const std::string& listener, std::int64_t startNanos, Band band) {
  const bool added = seen_[startNanos].emplace(listener, band).second;
  const std::int64_t newest = seen_.rbegin()->first;
  seen_.erase(seen_.begin(), seen_.lower_bound(newest - kRememberedNanos));
  return added;
}

}  // namespace velmaris
