#pragma once

namespace velmaris {

// Every status the program ends with, so that scripts calling it and the
// manual page have one place to agree with.

// The exit key in the main menu.
inline constexpr int kExitNormal = 0;
// After a failure the program explained (a missing or short data file, a
// clock that refused the time, a terminal that failed mid-run).
inline constexpr int kExitFailure = 1;
// Standard input or output is not a terminal, or the terminal cannot draw
// a screen (TERM dumb, empty or unset).
inline constexpr int kExitNoTerminal = 2;
// The terminal could not be set up, or not be taken back after a stop.
inline constexpr int kExitTerminalBroken = 3;
// An argument other than --help or --version: the usage error status of
// the BSD tradition (EX_USAGE).
inline constexpr int kExitUsage = 64;

// Ended by signal `signal`, as a shell reports it, for the rare case that
// the signal, raised again with its default action, did not end the
// process itself.
constexpr int ExitStatusForSignal(int signal) { return 128 + signal; }

}  // namespace velmaris
