/*
 * Passes each heard slot to the air clock and turns a reading that comes back into a log record
 * and an output line. Slot and Finish both end in Tell, which also keeps the reading's offset for
 * PathOf and Window, so their answers can change from one reading to the next.
 */
#include "listener/listen_clock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/nanoseconds.hpp"
#include "base/printable.hpp"
#include "data/beacon_locations.hpp"
#include "platform/append_file.hpp"
#include "platform/write_whole.hpp"

namespace velmaris {
std::optional<ListenClock> ListenClock::Open(GeoPoint listener, double latencyMs,
                                             const std::optional<std::string>& clockLog, std::ostream& err) {
  // An empty descriptor stands for no log: Tell tests it and skips the write.
  if (!clockLog) return ListenClock(listener, latencyMs, UniqueDescriptor());
  AppendFile file;
  if (const int error = OpenToAppend(*clockLog, std::string(kClockLogHeader) + "\r\n", file); error != 0) {
    err << "velmaris: " << Printable(*clockLog) << ": " << std::strerror(error) << '\n';
    return std::nullopt;
  }
  return ListenClock(listener, latencyMs, std::move(file.descriptor));
}

ListenClock::Due ListenClock::Slot(std::int64_t slotStartNanos, int beacon, const SlotHearing& hearing) {
  // The air clock takes whole seconds: a start of 10,000,000,000 ns goes in as 10.
  return Tell(clock_.Add(FloorDiv(slotStartNanos, kNanosPerSecond), beacon, hearing));
}

ListenClock::Due ListenClock::Finish() { return Tell(clock_.Finish()); }

std::optional<PathVerdict> ListenClock::PathOf(int beacon, const SlotHearing& hearing) const {
  // Also guards the two dereferences below.
  if (!offsetMs_ || !hearing.heard || !hearing.delayMs) return std::nullopt;
  return JudgePath(listener_, BeaconLocation(beacon), *hearing.delayMs, *offsetMs_, latencyMs_);
}

ListenClock::Due ListenClock::Tell(const std::optional<ClockReading>& reading) {
  Due due;
  // Without a new reading the earlier offset stays, and PathOf goes on judging by it.
  if (!reading) return due;
  // Set before the log write, so a failed write does not lose the offset.
  offsetMs_ = reading->estimate.offsetMs;
  // The record first: a line on standard output stands for a record
  // already in the log.
  if (log_) due.logError = WriteWhole(log_.Get(), ClockLogRecord(*reading) + "\r\n");
  due.line = ClockLine(*reading) + "\n";
  return due;
}

}  // namespace velmaris
