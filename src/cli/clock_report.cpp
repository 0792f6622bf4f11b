#include "cli/clock_report.hpp"

#include <sys/timex.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/exit_status.hpp"

namespace velmaris {
namespace {

// The kernel's maximum error grows by half a millisecond a second while
// no time service corrects it, and stops at 16 s: a clock that has reached
// that is vouched for by nobody. The STA_UNSYNC bit alone does not tell,
// since some time services leave it set (chrony without rtcsync).
constexpr std::int64_t kUnsynchronisedMicros = 16'000'000;
// A beacon's slot is 10 s; half a second off names the right beacon for
// all but the edges of each slot.
constexpr std::int64_t kGoodEnoughMicros = 500'000;

bool Synchronised(const KernelClockReading& kernel) { return kernel.maxErrorMicros < kUnsynchronisedMicros; }

bool GoodEnough(const KernelClockReading& kernel) {
  return Synchronised(kernel) && kernel.maxErrorMicros <= kGoodEnoughMicros;
}

// Microseconds as milliseconds with all three decimals: "12.500 ms".
std::string Milliseconds(std::int64_t micros) {
  const std::int64_t size = micros < 0 ? -micros : micros;
  std::string fraction = std::to_string(size % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return (micros < 0 ? "-" : "") + std::to_string(size / 1000) + "." + fraction + " ms";
}

std::string StateName(int state) {
  switch (state) {
    case TIME_OK: return "TIME_OK";
    case TIME_INS: return "TIME_INS";
    case TIME_DEL: return "TIME_DEL";
    case TIME_OOP: return "TIME_OOP";
    case TIME_WAIT: return "TIME_WAIT";
    case TIME_ERROR: return "TIME_ERROR";
    default: return "state " + std::to_string(state);
  }
}

std::string StatusNames(int status) {
  static constexpr struct {
    int bit;
    const char* name;
  } kBits[] = {
      {STA_PLL, "STA_PLL"},
      {STA_PPSFREQ, "STA_PPSFREQ"},
      {STA_PPSTIME, "STA_PPSTIME"},
      {STA_FLL, "STA_FLL"},
      {STA_INS, "STA_INS"},
      {STA_DEL, "STA_DEL"},
      {STA_UNSYNC, "STA_UNSYNC"},
      {STA_FREQHOLD, "STA_FREQHOLD"},
      {STA_PPSSIGNAL, "STA_PPSSIGNAL"},
      {STA_PPSJITTER, "STA_PPSJITTER"},
      {STA_PPSWANDER, "STA_PPSWANDER"},
      {STA_PPSERROR, "STA_PPSERROR"},
      {STA_CLOCKERR, "STA_CLOCKERR"},
      {STA_NANO, "STA_NANO"},
      {STA_MODE, "STA_MODE"},
      {STA_CLK, "STA_CLK"},
  };
  std::string names;
  for (const auto& entry : kBits) {
    if ((status & entry.bit) == 0) continue;
    names += names.empty() ? "" : " ";
    names += entry.name;
  }
  return names.empty() ? "none" : names;
}

std::string SynchronisedLine(const KernelClockReading& kernel) {
  if (!Synchronised(kernel)) return "Synchronised: no (the kernel's maximum error has reached 16 s)";
  if ((kernel.status & STA_UNSYNC) != 0) {
    return "Synchronised: yes (the kernel's maximum error is below 16 s; STA_UNSYNC is\n"
           "  set, as some time services leave it)";
  }
  return "Synchronised: yes (the kernel's maximum error is below 16 s)";
}

// Where no time service keeps the clock, the kernel's ceiling bounds
// nothing: the clock may be off by hours.
const char* MaximumErrorNote(const KernelClockReading& kernel) {
  return Synchronised(kernel) ? " (an upper bound: the clock is off by no more)"
                              : " (the kernel's ceiling: the true error is unknown)";
}

std::string LeapSecondLine(const KernelClockReading& kernel) {
  if (kernel.state == TIME_OOP) return "Leap second: being inserted now (23:59:60 UTC)";
  if (kernel.state == TIME_WAIT) return "Leap second: one has just passed";
  if ((kernel.status & STA_INS) != 0) {
    return "Leap second: announced: one second is inserted at the end of this UTC day\n"
           "  (23:59:60)";
  }
  if ((kernel.status & STA_DEL) != 0) {
    return "Leap second: announced: one second is left out at the end of this UTC day\n"
           "  (23:59:59 is skipped)";
  }
  return "Leap second: none announced";
}

std::string ClockRightLines(bool held) {
  if (held) {
    return "Right to set the system clock (CAP_SYS_TIME): held\n"
           "  + and - in the beacon monitor and the set-clock dialog set the system clock.";
  }
  return "Right to set the system clock (CAP_SYS_TIME): not held\n"
         "  + and - in the beacon monitor and the set-clock dialog keep the program's\n"
         "  own offset for the run; the system clock stays as it is.";
}

std::string VerdictLines(const KernelClockReading& kernel) {
  if (GoodEnough(kernel)) return "Verdict: good enough for beacon timing";
  const char* why = Synchronised(kernel) ? "the maximum error is above 500 ms" : "the clock is not synchronised";
  return std::string("Verdict: not good enough for beacon timing: ") + why +
         "\n"
         "Advice: start or check the time service (chrony, systemd-timesyncd), or pull the display into step "
         "with the + and - keys";
}

}  // namespace

KernelClockReading ReadKernelClock() {
  timex query{};
  query.modes = 0;  // read only
  KernelClockReading reading;
  reading.state = adjtimex(&query);
  if (reading.state == -1) {
    reading.error = errno;
    return reading;
  }
  reading.status = query.status;
  reading.maxErrorMicros = static_cast<std::int64_t>(query.maxerror);
  reading.estErrorMicros = static_cast<std::int64_t>(query.esterror);
  return reading;
}

int RunClockReport(const KernelClockReading& kernel, bool clockRightHeld, std::ostream& out, std::ostream& err) {
  if (kernel.state == -1) {
    err << "velmaris: cannot read the kernel's clock state: adjtimex: " << std::generic_category().message(kernel.error)
        << '\n'
        << std::flush;
    return kExitFailure;
  }
  out << SynchronisedLine(kernel) << '\n'
      << "Estimated error: " << Milliseconds(kernel.estErrorMicros) << '\n'
      << "Maximum error: " << Milliseconds(kernel.maxErrorMicros) << MaximumErrorNote(kernel) << '\n'
      << LeapSecondLine(kernel) << '\n'
      << "Kernel state: " << StateName(kernel.state) << " (status: " << StatusNames(kernel.status) << ")\n"
      << ClockRightLines(clockRightHeld) << '\n'
      << VerdictLines(kernel) << '\n'
      << std::flush;
  // The line that says why is the end's, as for every mode.
  if (!out) return kExitFailure;
  return GoodEnough(kernel) ? kExitNormal : kExitFailure;
}

}  // namespace velmaris
