#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/schedule.hpp"
#include "listen/listen_log.hpp"
#include "listen/path_verdict.hpp"
#include "listen/slot_hearing.hpp"

namespace velmaris {

// What the listener says of one slot (the manual page states the forms):
//
//   14:03:10 14.100 4U1UN    heard 3 dashes, SNR +12.3 +2.5 -7.4 - dB, pitch 702 Hz, delay 38 ms
//   14:03:20 14.100 VE8AT    not heard
//   14:03:30 14.100 CS3B     not measured
//
// and the same as a row of the log (RFC 4180):
//
//   utc,band,call,listed,heard,dashes,snr_100w,snr_10w,snr_1w,snr_100mw,pitch_hz,delay_ms,path
//   2026-12-25T14:03:10Z,14.100,4U1UN,on,yes,3,12.3,2.5,-7.4,,702,38,short
//
// A slot that could not be measured (samples lost, the rig not yet on the
// band) is neither heard nor not heard: its row leaves `heard` and every
// measured field empty.
struct SlotReport {
  std::int64_t startNanos = 0;  // the slot's start in UTC
  Band band = 1;
  std::string callSign;  // printable ASCII, from the list
  bool listedOn = true;  // the list marks the beacon on the air on this band
  bool measured = true;
  SlotHearing hearing;
  std::optional<PathVerdict> path;  // when heard, and the way round could be told
};

// The header of a new log, with its line end.
std::string LogHeader();

// The line for standard output and the row of the log, each with its
// line end ("\n" and "\r\n" as RFC 4180 has it); the row's fields.
std::string ReportLine(const SlotReport& report);
std::string LogRow(const SlotReport& report);
LogFields LogFieldsOf(const SlotReport& report);

}  // namespace velmaris
