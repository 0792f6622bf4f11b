#include "rig/rig_address.hpp"

#include <algorithm>
#include <charconv>

namespace velmaris {

namespace {

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<RigAddress> ParseRigAddress(std::string_view text) {
  RigAddress address;
  if (text.empty()) return address;
  // A number alone is a port: no rig control daemon sits on a host named
  // by digits alone, and "--rig 4533" is how a second daemon is reached.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const auto number = ParsePort(text);
    if (!number) return std::nullopt;
    address.port = *number;
    return address;
  }
  std::string_view host = text;
  std::optional<std::string_view> port;
  if (text.front() == '[') {
    // An IPv6 address in brackets, so that its colons are not the port's.
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    if (text.find(':') != colon) return std::nullopt;  // an IPv6 address needs its brackets
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty() && text.front() == '[') return std::nullopt;
  if (!host.empty()) address.host = std::string(host);  // ":PORT" is on this machine
  if (port) {
    const auto number = ParsePort(*port);
    if (!number) return std::nullopt;
    address.port = *number;
  }
  return address;
}

std::string ToText(const RigAddress& address) {
  const bool bracketed = address.host.find(':') != std::string::npos;
  return (bracketed ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace velmaris
