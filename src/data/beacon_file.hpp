#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "data/beacon_file_places.hpp"
#include "data/beacon_list.hpp"
#include "data/beacon_table.hpp"
#include "data/field_reader.hpp"

namespace velmaris {

// Reads the beacon table from the first of `places` where a file is: a
// path that does not exist, or a symbolic link to nothing, is passed
// over; anything else there is the file, and its failures are final. The
// file is opened read-only, read once and closed; it is never written.
// Raises FatalFailure: 53 when no place holds a file (and only then), 62
// when the file ends before its 19th field, 15 for a field too long, 57
// for something other than a regular file, and FailureCodeOfFileError's
// codes when it cannot be opened or read. The failure names the file's
// path and says what is wrong; for 53 it names every place searched.
BeaconTable LoadBeaconTable(const BeaconFilePlaces& places);

// The whole list of the first beacon file of `places` (ReadBeaconList
// tells what it holds), found, opened and checked as LoadBeaconTable does
// it, with the same failures; with `lookBeyond` as ReadBeaconList.
BeaconList LoadBeaconList(const BeaconFilePlaces& places, bool lookBeyond = false);

// Reads the 19 fields of a beacon file: fields 1 to 18 become the records,
// field 19 the data version, each cut to its first 40 characters and
// given as the screen's cells (ReadBeaconList tells how). Nothing behind
// the 19th field is asked for. `subject` names the source in the failures
// it raises.
BeaconTable ReadBeaconTable(ByteSource& source, const std::string& subject = {});

// The failure code of a file that exists but cannot be opened or read,
// from the errno of the failing call: 75 access refused, 70 locked or
// busy, 67 no free file handle, 71 no medium, 72 input/output error, 57
// anything else. Never 53, which belongs to a missing file alone.
FailureCode FailureCodeOfFileError(int error);

}  // namespace velmaris
