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

// "HOST", "HOST:PORT" or "[IPV6]:PORT"; an empty text is the default
// address. Nothing when the text names no address: an empty host, no
// port after the colon, or a port that is not a number from 1 to 65535.
std::optional<RigAddress> ParseRigAddress(std::string_view text);

// "HOST:PORT" as a message shows it.
std::string ToText(const RigAddress& address);

}  // namespace velmaris
