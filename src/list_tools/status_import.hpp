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
#include "data/beacon_list.hpp"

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

// The list with a status applied: the whole of it in its own form (its
// encoding, a byte-order mark if it had one, each line a quotation mark,
// 40 characters, a quotation mark and CR LF), and what to tell of it.
struct ImportedList {
  std::string text;
  std::vector<std::string> changes;      // "VR2B: on the air -> off the air"
  std::vector<BeaconStatus> passedOver;  // the status's call signs that no record names
};

// Why a status is not applied to a list: the lines for standard error,
// each without "velmaris: " and its line end.
struct ImportRefusal {
  std::vector<std::string> lines;
};

// Applies `status` (`source` names it in a refusal) to `list`: a record
// whose call sign the status gives OK gets the flags yyyyy, OFF nnnnn,
// and line 19 names the status's date; everything else stays as it was.
// Refused, naming each line: a list with a record read one place off
// (extra fields, a missing quotation mark), a record that does not start
// with five flags and a blank, one that does not name NCDXF's beacon of
// its place, or one that a quoted line cannot hold; and a status that
// names no record's call sign. Reads and writes nothing.
std::variant<ImportedList, ImportRefusal> ApplyStatus(const BeaconList& list, const StatusFile& status,
                                                      std::string_view source);

// velmaris --import-status FILE: the beacon list found at `places` with
// NCDXF's status file `file` ("-": `in`) applied, on `out`, or with
// `inPlace` written over the list itself (ReplaceFileKeepingCopy); the
// changes on `err`; the exit status. On a refusal nothing at all is
// written, and so it is when standard output is the list file itself.
int RunStatusImport(std::string_view file, bool inPlace, const BeaconFilePlaces& places, std::istream& in,
                    std::ostream& out, std::ostream& err);

}  // namespace velmaris
