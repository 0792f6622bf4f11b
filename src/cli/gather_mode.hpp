#pragma once

#include <ostream>
#include <string>

#include "share/broker_settings.hpp"

namespace velmaris {

// velmaris --gather URL --log FILE: takes every listener's slots from the
// broker and appends each, once, to FILE as a row of the listening log
// with the listener's call sign and locator after it. It ends with SIGINT
// or SIGTERM (by that signal, as --follow), the rows it has written; a
// broker that goes away is tried again, the log kept open.
int RunGather(const BrokerOptions& broker, const std::string& logPath, std::ostream& err);

}  // namespace velmaris
