#pragma once

#include <time.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/command_line.hpp"
#include "data/beacon_file_places.hpp"
#include "data/beacon_table.hpp"
#include "data/call_sign.hpp"
#include "data/schedule.hpp"
#include "platform/slot_sleeper.hpp"
#include "rig/band_tuner.hpp"

namespace velmaris {

// The band lines of --now and --follow, in plain text that scripts and
// screen readers can rely on (the manual page states the format):
//
//   12:04:20 UTC
//   14.100 4X6TU    Israel 4X6TU                       10 s left
//   18.110 YV5B     off the air                        10 s left
//
// a line with the UTC time, then one line a band: the frequency, the call
// sign of the beacon whose slot it is (the last word of its description,
// "-" when there is none) in 8 columns or more, its label as the monitor
// shows it in 34 columns, or "off the air" where the list marks it
// inactive on that band, and the whole seconds left in the slot (1 to 10).
// The lines are plain printable ASCII: every other byte of the list shows
// as \xNN (PrintableAscii).
//
// The slot is reckoned from the instant in UTC, as the beacons keep it,
// not from the local time of day rounded to the second as the monitor's
// clock shows it: in every zone whose offset is a whole multiple of three
// minutes both give the same slot, but the monitor may change up to half
// a second early.

// What the band lines stand on: the system's own in RunNow and RunFollow,
// a test's own in the tests.
struct BandLinesIo {
  // Why a sleep ended.
  using Wake = SleepWake;
  // CLOCK_REALTIME.
  std::function<timespec()> now;
  // Sleeps until the clock reads `until` or later, or something else ends
  // the sleep.
  std::function<Wake(const timespec& until)> sleepUntil;
  // Writes one block to standard output at once: 0, or the errno value.
  std::function<int(std::string_view block)> write;
};

// Called by --follow at the start of each slot it writes for, before the
// block is written: the band to tune a receiver to, or none where it is
// to be left where it is. With --beacon that is the beacon's band in that
// slot, or none where it is off the air there; with --band N it is N;
// for all five bands it is none.
using SlotHook = std::function<void(std::optional<Band> band)>;

// The hook of --follow --rig: tunes the rig to the band of each slot that
// names one and leaves it where it is for a slot that names none, never
// waiting for it; its replies are read at the next slot.
SlotHook TuningHook(BandTuner& tuner);

// The block --now writes for `now`: the time line and the line of `band`,
// or of every band.
std::string NowBlock(const BeaconTable& table, const timespec& now, std::optional<Band> band);

// velmaris --now on `io`; the exit status.
int ShowBandLines(const CommandLine& options, const BeaconTable& table, BandLinesIo& io, std::ostream& err);

// velmaris --follow on `io`: the block for the moment it starts, then one
// at the start of every slot (with --beacon, of every slot of that
// beacon) until `io` says to end; the exit status.
int FollowBandLines(const CommandLine& options, const BeaconTable& table, BandLinesIo& io, std::ostream& err,
                    const SlotHook& hook = {});

// The same on the system: the list read from `places`, the system clock,
// standard output. RunFollow sleeps in the operating system between slots
// and, ended by SIGINT or SIGTERM, ends the process by that signal.
int RunNow(const CommandLine& options, const BeaconFilePlaces& places, std::ostream& err);
int RunFollow(const CommandLine& options, const BeaconFilePlaces& places, std::ostream& err);

}  // namespace velmaris
