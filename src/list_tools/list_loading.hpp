#pragma once

#include <ostream>
#include <string>
#include <variant>

#include "base/failure.hpp"
#include "data/beacon_file_places.hpp"
#include "data/beacon_list.hpp"

namespace velmaris {

// The beacon list the program would read now, for a plain-text mode; or,
// when there is none to work on, the exit status, after one line on `err`,
// "velmaris: SUBJECT: REASON" in the words the screens end with: 66 when
// no place holds a file (the line names every place searched), 65 when
// the program would end on the file.
std::variant<BeaconList, int> LoadListForMode(const BeaconFilePlaces& places, std::ostream& err,
                                              bool lookBeyond = false);

// The same, for a mode that needs the table alone.
std::variant<BeaconTable, int> LoadTableForMode(const BeaconFilePlaces& places, std::ostream& err);

// The line on `err` for a list that could not be loaded, and the exit
// status for it, as LoadListForMode tells it.
int TellLoadFailure(const FatalFailure& failure, std::ostream& err);

// What failed and why, for the line on standard error: the failure's own
// words, or where it has none, words from its code.
std::string SubjectOf(const FatalFailure& failure);
std::string ReasonOf(const FatalFailure& failure);

}  // namespace velmaris
