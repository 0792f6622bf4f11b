#pragma once

#include <cstdint>
#include <string>

namespace velmaris {

// What went wrong, as a number; only the fatal-error handler looks at it.
using FailureCode = std::int16_t;

// Raised by a service that cannot do its work. It is deliberately not a
// std::exception, so that no generic handler can swallow it: it travels
// up to the one place that catches it (RunProgram).
struct FatalFailure {
  FailureCode code;
  // What failed, for the one line on standard error once the terminal is
  // given back ("velmaris: SUBJECT: REASON"): the data file's path, or
  // what else was being worked on; and why, in the operating system's
  // words or the reader's own. Either may be empty; the screens never
  // show them.
  std::string subject = {};
  std::string reason = {};
};

// Well-known failure codes.
inline constexpr FailureCode kBadTimeText = 5;
inline constexpr FailureCode kFieldTooLong = 15;
inline constexpr FailureCode kFileMissing = 53;
inline constexpr FailureCode kDeviceFailure = 57;
inline constexpr FailureCode kFileEndsEarly = 62;
inline constexpr FailureCode kNoFileHandle = 67;
inline constexpr FailureCode kFileLocked = 70;
inline constexpr FailureCode kDriveNotReady = 71;
inline constexpr FailureCode kMediaError = 72;
// The system refused to raise or lower the right to set the clock: no
// fault of the time asked for, which is kBadTimeText's.
inline constexpr FailureCode kClockRightRefused = 73;
inline constexpr FailureCode kAccessRefused = 75;

}  // namespace velmaris
