#pragma once

#include <ostream>

#include "data/beacon_table.hpp"
#include "listener/listen_options.hpp"

namespace velmaris {

// velmaris --listen FILE|- --band N: hears, in the receiver's audio, the
// beacon the timetable puts on band N in each whole slot the input holds,
// and writes one line a slot (see slot_report.hpp), and with --log a row
// of CSV. It ends with the input (status 0, after the last whole slot),
// with SIGINT or SIGTERM (by that signal, as --follow), or quietly when
// no one reads standard output any more. With --rig the rig is tuned to
// the band in CW at the start and given back at the end.
int RunListen(const ListenOptions& options, const BeaconTable& table, std::ostream& err);

}  // namespace velmaris
