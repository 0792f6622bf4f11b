#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "data/beacon_file_places.hpp"
#include "data/beacon_list.hpp"

namespace velmaris {

// One thing --check warns of: the line it names, its text as --check
// writes it, and what it means to a tool that rewrites the list.
struct ListWarning {
  enum class Kind {
    kOther,
    kMovesRecords,  // every later record read one place off: extra fields, a missing quotation mark
    kNoFlags,       // the record does not start with five flags (y or n in either case) and a blank
    kCallSign,      // the record does not name NCDXF's beacon of its place
  };
  int line = 0;
  std::string text;
  Kind kind = Kind::kOther;
};

// What --check warns of in `list`, by line.
std::vector<ListWarning> ListWarnings(const BeaconList& list);

// velmaris --check: what the screens will make of the beacon list found
// at `places`, and what looks wrong in it; the exit status.
int RunListCheck(const BeaconFilePlaces& places, std::ostream& out, std::ostream& err);

}  // namespace velmaris
