#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/beacon_file_places.hpp"

namespace velmaris {

// The most a status file may hold; NCDXF's is a few hundred bytes, and
// anything far larger is something else.
inline constexpr std::size_t kStatusFileLimit = std::size_t{64} * 1024;

// One beacon line of NCDXF's status file: "CALL,STATUS,FOOTNOTE".
struct BeaconStatus {
  int line = 0;          // its line in the file, from 1
  std::string callSign;  // upper case
  bool onAir = false;    // OK, not OFF
};

// NCDXF's status file read: the date of its timestamp and its beacons.
struct StatusFile {
  std::string date;  // YYYY-MM-DD, as its first line writes it
  std::vector<BeaconStatus> beacons;
};

// Why bytes are no status file: the one line for standard error, without
// "velmaris: FILE: " and its line end.
struct StatusRefusal {
  std::string why;
};

// Reads the bytes of a status file, as the web may deliver it: a UTF-8
// byte-order mark, LF or CR LF line ends, blank lines, blanks around
// fields and quoted fields are taken, and so is lower case. Refused: more
// than kStatusFileLimit bytes, nothing but blanks, an HTML page, a first
// line that is no timestamp, a line without a call sign, a status other
// than OK or OFF, and one call sign listed with both.
std::variant<StatusFile, StatusRefusal> ParseStatusFile(std::string_view bytes);

// The date YYYY-MM-DD of an ISO 8601 timestamp such as
// 2026-11-05T21:03:21+00:00 (seconds, their fraction and the offset may
// be left out; T may be t or a blank), when `text` is one.
std::optional<std::string> DateOfTimestamp(std::string_view text);

// velmaris --import-status FILE: the beacon list found at `places` with
// NCDXF's status file `file` ("-": `in`) applied, on `out`; the changes
// on `err`; the exit status. On a refusal nothing at all goes to `out`.
int RunStatusImport(std::string_view file, const BeaconFilePlaces& places, std::istream& in, std::ostream& out,
                    std::ostream& err);

}  // namespace velmaris
