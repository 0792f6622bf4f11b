#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "share/broker_session.hpp"

namespace velmaris {

// The broker as the command line names it: --mqtt URL (or --gather URL),
// --mqtt-auth FILE and --mqtt-ca FILE.
struct BrokerOptions {
  std::string url;
  std::optional<std::string> authFile;
  std::optional<std::string> caFile;
};

// Reads the URL, the login file and the CA's path: the settings, or after
// one line on `err` naming what failed and why, status 64 (a URL that
// names no broker, a login file that is missing, open to others or no
// login, a CA file that cannot be read).
std::variant<BrokerSettings, int> LoadBrokerSettings(const BrokerOptions& options, std::ostream& err);

}  // namespace velmaris
