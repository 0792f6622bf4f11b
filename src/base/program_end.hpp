#pragma once

#include <string>

namespace velmaris {

// The end of a run, thrown from wherever the run ends (EndProgram, or a
// machine that a signal ends) up to the caller of RunProgram, the one
// place that catches it. On the way every owner's destructor runs, so
// the machine gives the terminal back before anything else is written.
// Like FatalFailure it is no std::exception, and no FatalFailure either:
// nothing on the way can take it for something it may handle.
struct ProgramEnd {
  int status;
  // What failed and why ("SUBJECT: REASON"), for one line on standard
  // error once the terminal is given back; empty when the run ended as
  // the user asked.
  std::string report = {};
  // The signal that ended the run, raised again once the terminal is
  // given back, so that whoever started the program sees it; 0 for none.
  int signal = 0;
};

}  // namespace velmaris
