#pragma once

#include <ostream>

namespace velmaris {

// The end of a plain-text mode whose text went to `out`, the standard
// output: flushes it, and when any of the text was lost there (a full
// disk, a closed output) says so in one line on `err` and ends with
// kExitFailure, where the program would otherwise end with 0 and nothing
// written. A failing `status` stays as it is: the mode has told its own
// failure already. The line gives the system's reason when the flush met
// it; a write that failed earlier left no reason that can still be
// trusted. A reader that stopped reading (EPIPE, behind `| head -n 1`
// with SIGPIPE ignored) has had all it wanted: no line, and `status`.
int FinishOutput(std::ostream& out, std::ostream& err, int status);

// FinishOutput on std::cout and std::cerr, then the standard output
// closed, so that a failure the system tells only at the close (a file
// server's full disk) is not lost either. Every plain-text mode ends
// through it; nothing may write to std::cout afterwards.
int CloseStandardOutput(int status);

}  // namespace velmaris
