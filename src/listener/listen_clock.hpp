#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "data/locator.hpp"
#include "listen/air_clock.hpp"
#include "listen/path_verdict.hpp"
#include "listen/slot_hearing.hpp"
#include "platform/unique_descriptor.hpp"

namespace velmaris {

// The computer's clock read from the beacons while --listen runs with
// --locator: each slot heard goes in, and after each cycle that had enough
// strong beacons out comes the line for standard output, once its record
// is in the --clock-log file (CSV, RFC 4180, kClockLogHeader first when
// the file is new).
class ListenClock {
 public:
  // Opens the clock log `clockLog` (none: no file) for a listener at
  // `listener`. Empty after a line on `err` when the file cannot be
  // opened or its header not written.
  static std::optional<ListenClock> Open(GeoPoint listener, double latencyMs,
                                         const std::optional<std::string>& clockLog, std::ostream& err);

  ListenClock(ListenClock&& other) noexcept = default;
  ListenClock& operator=(ListenClock&&) = delete;
  ListenClock(const ListenClock&) = delete;
  ListenClock& operator=(const ListenClock&) = delete;
  ~ListenClock() = default;

  // What one cycle's end brings: the line for standard output, with its
  // line end, or none; and the system's error when the clock log could
  // not take its record (the line is then still given).
  struct Due {
    std::optional<std::string> line;
    int logError = 0;
  };

  // Slot `slotStartNanos` (UTC) heard of beacon `beacon` (1 to 18); a
  // slot not measured comes in as not heard.
  Due Slot(std::int64_t slotStartNanos, int beacon, const SlotHearing& hearing);
  // The end of the input: the cycle under way, if it has enough.
  Due Finish();

  // Which way round the Earth beacon `beacon` (1 to 18) came in a slot
  // heard with a delay, by the offset of the last reading; none before the
  // first reading, whose offset the delay needs.
  std::optional<PathVerdict> PathOf(int beacon, const SlotHearing& hearing) const;

  // Where a slot's call sign is to be looked for: wide until the first
  // reading, then around it.
  CallWindow Window() const { return ClockCallWindow(offsetMs_); }

 private:
  ListenClock(GeoPoint listener, double latencyMs, UniqueDescriptor log)
      : clock_(listener, latencyMs), listener_(listener), latencyMs_(latencyMs), log_(std::move(log)) {}
  Due Tell(const std::optional<ClockReading>& reading);

  AirClock clock_;
  GeoPoint listener_;
  double latencyMs_;
  std::optional<double> offsetMs_;  // the last reading's
  UniqueDescriptor log_;            // none without --clock-log
};

}  // namespace velmaris
