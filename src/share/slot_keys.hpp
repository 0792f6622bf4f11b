#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "data/schedule.hpp"

namespace velmaris {

// The slots already written, by listener, start and band: QoS 1 may bring
// a message twice, and a listener that lost its connection sends again
// what the broker had not acknowledged. Slots more than two days older
// than the newest are forgotten, so that the set does not grow for ever;
// a publisher keeps one day.
class SlotKeys {
 public:
  static constexpr std::int64_t kRememberedNanos = 48LL * 3600 * 1'000'000'000;

  // True the first time a slot is seen.
  bool FirstTime(const std::string& listener, std::int64_t startNanos, Band band);

 private:
  std::map<std::int64_t, std::set<std::pair<std::string, Band>>> seen_;
};

}  // namespace velmaris
