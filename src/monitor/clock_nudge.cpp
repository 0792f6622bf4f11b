#include "monitor/clock_nudge.hpp"

#include <algorithm>
#include <string>

namespace velmaris {

namespace {

// Characters 7 and 8 of "hh:mm:ss".
constexpr std::size_t kSecondsAt = 6;

int TwoDigitsAt(const std::string& text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

}  // namespace

void NudgeClock(Services& io, int step) {
  std::string time = io.ReadTimeOfDay();
  const int second = std::clamp(TwoDigitsAt(time, kSecondsAt) + step, 0, 59);
  time[kSecondsAt] = static_cast<char>('0' + second / 10);
  time[kSecondsAt + 1] = static_cast<char>('0' + second % 10);
  io.SetTimeOfDay(time);
}

}  // namespace velmaris
