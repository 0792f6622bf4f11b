#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/locator.hpp"
#include "listen/slot_hearing.hpp"

namespace velmaris {

// The computer's clock read from the beacons themselves. A beacon keys at
// its slot's start by GPS; what it is heard later than the light needs
// from its site, less the receiver's own latency, is how far the
// computer's clock is ahead. One cycle of 18 slots gives one reading.

inline constexpr double kClockLeastSnrDb = 0.0;  // a weaker 100-W dash times too loosely
inline constexpr double kClockOutlierMs = 30.0;  // farther from the median: a long path, or a misread
inline constexpr int kClockLeastBeacons = 3;     // fewer left in say nothing

// Checking the clock, the call sign is searched this much further either
// way than a slot's usual window, until a reading says where the clock
// stands; then the usual window moved by that reading. A wide window
// costs false slots in noise, so it is kept only as long as it must be.
inline constexpr double kClockSearchS = 2.5;
// The lead-in a slot needs for the widest window (its earliest start, the
// key-up looked at before it, and a fade).
inline constexpr int kClockLeadInSeconds = 4;

// The window for the call sign's first element while the clock is read:
// `lastOffsetMs` is the last reading's offset, if there was one.
CallWindow ClockCallWindow(std::optional<double> lastOffsetMs);

// What the median of a set of residuals says.
struct ClockEstimate {
  double offsetMs = 0;  // positive: the beacons arrive later than the computer's clock expects
  double spreadMs = 0;  // the median absolute deviation of the residuals left in
  int beacons = 0;      // how many were left in
};

// The estimate from residuals (measured delay less the short-path delay
// and the latency, in ms): those more than kClockOutlierMs from the median
// of all are left out, and the median of the rest is the offset. None with
// fewer than kClockLeastBeacons left in.
std::optional<ClockEstimate> EstimateClock(std::span<const double> residualsMs);

// One cycle's reading, stamped with the UTC second the cycle ended at.
struct ClockReading {
  std::int64_t cycleEndUtc = 0;  // seconds since 1970, a whole three minutes
  ClockEstimate estimate;
};

// Gathers the slots of one cycle at a time, for a listener at `listener`
// whose receiver and sound card delay the audio by `latencyMs`. Pure: it
// reads no clock, and the caller says when each slot began.
class AirClock {
 public:
  AirClock(GeoPoint listener, double latencyMs) : listener_(listener), latencyMs_(latencyMs) {}

  // Takes what slot `slotStartUtc` (seconds since 1970) heard of beacon
  // `beacon` (1 to 18). Gives the reading of the cycle that this slot
  // ends, or of an earlier one it shows to be over, when that cycle had
  // enough beacons.
  std::optional<ClockReading> Add(std::int64_t slotStartUtc, int beacon, const SlotHearing& hearing);

  // The end of the input: the reading of the cycle under way, if it had
  // enough beacons already.
  std::optional<ClockReading> Finish();

 private:
  std::optional<ClockReading> CloseCycle();

  GeoPoint listener_;
  double latencyMs_;
  std::optional<std::int64_t> cycleStartUtc_;
  std::vector<double> residualsMs_;
};

// The reading as one plain ASCII line, without a line end:
// "12:03:00 clock +142 ms, spread 8 ms, from 7 beacons". Beyond a second
// off it goes on to say which of the monitor's keys to press how often.
std::string ClockLine(const ClockReading& reading);

// The reading as a CSV record (RFC 4180, no line end) under the header
// kClockLogHeader: the cycle's end as 2026-12-25T12:03:00Z, then the
// offset and the spread in ms with one decimal, then the beacons.
inline constexpr std::string_view kClockLogHeader = "utc,offset_ms,spread_ms,beacons";
std::string ClockLogRecord(const ClockReading& reading);

}  // namespace velmaris
