#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmaris {

// Where the rig control daemon listens.
struct RigAddress {
  std::string host = "localhost";
  std::uint16_t port = 4532;
};

// "PORT", "HOST", "HOST:PORT", ":PORT" or "[IPV6]:PORT"; an empty text is
// the default address, and a missing host is localhost. Nothing when the
// text names no address: empty brackets, no port after the colon, or a
// port that is not a number from 1 to 65535.
std::optional<RigAddress> ParseRigAddress(std::string_view text);

// "HOST:PORT" as a message shows it.
std::string ToText(const RigAddress& address);

}  // namespace velmaris
