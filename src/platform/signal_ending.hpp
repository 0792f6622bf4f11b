#pragma once

namespace velmaris {

// Raises `signal` again with the action it has without a handler, so that
// it does to the process what it would have done. Async-signal-safe: the
// terminal's crash handler calls it too.
void RaiseWithDefaultAction(int signal);

// Lets `signal` end the process as it would have without a handler, so
// that whoever started the program sees that it was interrupted; the
// signal is unblocked first. Called once the terminal, or the rig, has
// been given back. Should the signal not end the process, it exits with
// the status a shell would report for it.
[[noreturn]] void EndProcessBySignal(int signal);

}  // namespace velmaris
