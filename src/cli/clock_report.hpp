#pragma once

#include <cstdint>
#include <ostream>

namespace velmaris {

// What the kernel's clock discipline says of the system clock, read with
// adjtimex() in modes 0: that sets nothing and needs no right.
struct KernelClockReading {
  int state = 0;                    // the call's result, TIME_OK to TIME_ERROR; -1 when it failed
  int error = 0;                    // then the errno value
  int status = 0;                   // the STA_ bits
  std::int64_t maxErrorMicros = 0;  // an upper bound of the clock's error
  std::int64_t estErrorMicros = 0;  // the time service's estimate of it
};

KernelClockReading ReadKernelClock();

// velmaris --clock: whether the system clock is good enough for beacon
// timing, in plain text on `out`, from `kernel` and whether the process
// held the right to set the clock when it started. Status 0 when the
// clock is synchronised (its maximum error below 16 s) and the maximum
// error is at most 500 ms; else 1, with one line of advice. A reading
// that failed gets one line on `err` and status 1; an `out` that cannot
// take the text gets status 1, and the end of the run (FinishOutput) the
// line that says why. Sets nothing.
int RunClockReport(const KernelClockReading& kernel, bool clockRightHeld, std::ostream& out, std::ostream& err);

}  // namespace velmaris
