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
// The command line asks for nothing the program does: the usage error
// status of the BSD tradition (EX_USAGE), as the three below are theirs.
inline constexpr int kExitUsage = 64;
// The input given is not what it must be: a status file that is no status
// file, a beacon list the program would end on (EX_DATAERR).
inline constexpr int kExitDataError = 65;
// No beacon list anywhere, or an input that cannot be opened (EX_NOINPUT).
inline constexpr int kExitNoInput = 66;
// A service the program was told to use is not there: the rig control
// daemon (EX_UNAVAILABLE).
inline constexpr int kExitUnavailable = 69;
// The program failed in a way it does not expect of itself: an
// exception nobody meant to raise reached the top of the full-screen run
// (EX_SOFTWARE).
inline constexpr int kExitInternalError = 70;

// Ended by signal `signal`, as a shell reports it, for the rare case that
// the signal, raised again with its default action, did not end the
// process itself.
constexpr int ExitStatusForSignal(int signal) { return 128 + signal; }

}  // namespace velmaris
