#include "listen/air_clock.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/utc_text.hpp"
#include "data/beacon_locations.hpp"

namespace velmaris {
namespace {

double MedianOf(std::vector<double> values) {
  const std::size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half), values.end());
  const double upper = values[half];
  if (values.size() % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half));
  return (lower + upper) / 2;
}

// Whole milliseconds as the line shows them; -0 shows as 0.
long long WholeMs(double ms) {
  const long long whole = std::llround(ms);
  return whole == 0 ? 0 : whole;
}

}  // namespace

CallWindow ClockCallWindow(std::optional<double> lastOffsetMs) {
  const CallWindow usual;
  if (!lastOffsetMs) return {usual.earliestS - kClockSearchS, usual.latestS + kClockSearchS};
  // Within the widest window still: a reading further off is a misread.
  const double shiftS = std::clamp(*lastOffsetMs / 1000, -kClockSearchS, kClockSearchS);
  return {usual.earliestS + shiftS, usual.latestS + shiftS};
}

std::optional<ClockEstimate> EstimateClock(std::span<const double> residualsMs) {
  if (residualsMs.empty()) return std::nullopt;
  const double median = MedianOf({residualsMs.begin(), residualsMs.end()});
  std::vector<double> kept;
  for (const double residual : residualsMs) {
    if (std::abs(residual - median) <= kClockOutlierMs) kept.push_back(residual);
  }
  if (std::ssize(kept) < kClockLeastBeacons) return std::nullopt;
  ClockEstimate estimate;
  estimate.offsetMs = MedianOf(kept);
  std::vector<double> deviations;
  deviations.reserve(kept.size());
  for (const double residual : kept) deviations.push_back(std::abs(residual - estimate.offsetMs));
  estimate.spreadMs = MedianOf(deviations);
  estimate.beacons = static_cast<int>(kept.size());
  return estimate;
}

std::optional<ClockReading> AirClock::Add(std::int64_t slotStartUtc, int beacon, const SlotHearing& hearing) {
  const std::int64_t cycleStart = CycleStartOfSecond(slotStartUtc);
  std::optional<ClockReading> earlier;
  if (cycleStartUtc_ && *cycleStartUtc_ != cycleStart) earlier = CloseCycle();
  cycleStartUtc_ = cycleStart;
  const auto& dash = hearing.dashSnrDb[0];
  if (hearing.heard && dash && *dash >= kClockLeastSnrDb && hearing.delayMs && beacon >= 1 && beacon <= kBeaconCount) {
    residualsMs_.push_back(*hearing.delayMs - ShortPathDelayMs(listener_, BeaconLocation(beacon)) - latencyMs_);
  }
  // The cycle's last slot ends it: its reading need not wait for the next.
  if (slotStartUtc - cycleStart == kCycleSeconds - kSlotSeconds) {
    auto reading = CloseCycle();
    // A slot that began a cycle and ends it too holds one beacon at most:
    // it never has a reading of its own beside an earlier cycle's.
    return earlier ? earlier : reading;
  }
  return earlier;
}

std::optional<ClockReading> AirClock::Finish() { return CloseCycle(); }

std::optional<ClockReading> AirClock::CloseCycle() {
  if (!cycleStartUtc_) return std::nullopt;
  const std::int64_t end = *cycleStartUtc_ + kCycleSeconds;
  const auto estimate = EstimateClock(residualsMs_);
  residualsMs_.clear();
  cycleStartUtc_.reset();
  if (!estimate) return std::nullopt;
  return ClockReading{end, *estimate};
}

std::string ClockLine(const ClockReading& reading) {
  const long long offset = WholeMs(reading.estimate.offsetMs);
  char line[160];
  (void)std::snprintf(line, sizeof line, "%s clock %+lld ms, spread %lld ms, from %d beacons",
                      UtcSecondText(reading.cycleEndUtc).substr(11, 8).c_str(), offset,
                      WholeMs(reading.estimate.spreadMs), reading.estimate.beacons);
  std::string text = line;
  if (std::llabs(offset) > 1000) {
    // + and - step the clock a whole second: as many presses as seconds
    // off, - when the clock runs ahead (the beacons late), + when behind.
    const long long presses = std::llabs(std::llround(reading.estimate.offsetMs / 1000.0));
    if (presses == 1) {
      (void)std::snprintf(line, sizeof line,
                          "; over a second off: press %s once in the monitor, or start the time service",
                          offset > 0 ? "-" : "+");
    } else {
      (void)std::snprintf(line, sizeof line,
                          "; over a second off: press %s %lld times in the monitor, or start the time service",
                          offset > 0 ? "-" : "+", presses);
    }
    text += line;
  }
  return text;
}

std::string ClockLogRecord(const ClockReading& reading) {
  char record[120];
  (void)std::snprintf(record, sizeof record, "%s,%.1f,%.1f,%d", UtcSecondText(reading.cycleEndUtc).c_str(),
                      reading.estimate.offsetMs + 0.0, reading.estimate.spreadMs, reading.estimate.beacons);
  return record;
}

}  // namespace velmaris
