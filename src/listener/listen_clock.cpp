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
#include "platform/write_whole.hpp"

namespace velmaris {
std::optional<ListenClock> ListenClock::Open(GeoPoint listener, double latencyMs,
                                             const std::optional<std::string>& clockLog, std::ostream& err) {
  if (!clockLog) return ListenClock(listener, latencyMs, -1);
  const int descriptor = ::open(clockLog->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    err << "velmaris: " << Printable(*clockLog) << ": " << std::strerror(errno) << '\n';
    return std::nullopt;
  }
  ListenClock opened(listener, latencyMs, descriptor);
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) {
    if (const int error = WriteWhole(descriptor, std::string(kClockLogHeader) + "\r\n"); error != 0) {
      err << "velmaris: " << Printable(*clockLog) << ": " << std::strerror(error) << '\n';
      return std::nullopt;
    }
  }
  return opened;
}

ListenClock::ListenClock(ListenClock&& other) noexcept
    : clock_(std::move(other.clock_)),
      listener_(other.listener_),
      latencyMs_(other.latencyMs_),
      offsetMs_(other.offsetMs_),
      log_(other.log_) {
  other.log_ = -1;
}

ListenClock::~ListenClock() {
  if (log_ >= 0) ::close(log_);
}

ListenClock::Due ListenClock::Slot(std::int64_t slotStartNanos, int beacon, const SlotHearing& hearing) {
  return Tell(clock_.Add(FloorDiv(slotStartNanos, kNanosPerSecond), beacon, hearing));
}

ListenClock::Due ListenClock::Finish() { return Tell(clock_.Finish()); }

std::optional<PathVerdict> ListenClock::PathOf(int beacon, const SlotHearing& hearing) const {
  if (!offsetMs_ || !hearing.heard || !hearing.delayMs) return std::nullopt;
  return JudgePath(listener_, BeaconLocation(beacon), *hearing.delayMs, *offsetMs_, latencyMs_);
}

ListenClock::Due ListenClock::Tell(const std::optional<ClockReading>& reading) {
  Due due;
  if (!reading) return due;
  offsetMs_ = reading->estimate.offsetMs;
  // The record first: a line on standard output stands for a record
  // already in the log.
  if (log_ >= 0) due.logError = WriteWhole(log_, ClockLogRecord(*reading) + "\r\n");
  due.line = ClockLine(*reading) + "\n";
  return due;
}

}  // namespace velmaris
