/*
 * Takes a broker URL apart into scheme, host, port and topic prefix, and builds the short name by
 * which messages call the broker. Parsing goes from left to right over views of the text: the
 * scheme, then the part up to the first slash, then the prefix. Parts left out get defaults, and
 * the first part that does not fit ends the parse with a reason in words. Nothing is looked up on
 * the network.
 */
#include "share/broker_url.hpp"

#include <algorithm>
#include <optional>

#include "base/printable.hpp"

namespace velmaris {

namespace {

constexpr std::string_view kPlainScheme = "mqtt://";
constexpr std::string_view kTlsScheme = "mqtts://";
constexpr std::size_t kLongestHost = 253;
constexpr std::size_t kLongestPrefix = 100;
constexpr int kHighestPort = 65535;

BrokerUrlError Refused(std::string_view text, std::string_view why) {
  return {"--mqtt: \"" + PrintableCut(text, 60) + "\" " + std::string(why)};
}

// Written out because std::isalnum depends on the locale and must not be given a negative char.
bool IsAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A host name or IPv4 address: letters, digits, dots and hyphens.
bool IsHostName(std::string_view host) {
  // Only length and characters are tested; whether the name resolves shows when the connection is
  // made.
  return !host.empty() && host.size() <= kLongestHost &&
         std::all_of(host.begin(), host.end(), [](char c) { return IsAsciiLetterOrDigit(c) || c == '.' || c == '-'; });
}

bool IsIpv6(std::string_view host) {
  // The longest form, six groups of four digits with their colons and a dotted IPv4 address, has
  // 30 + 15 = 45 characters. The characters are tested, not the structure of the address.
  return !host.empty() && host.size() <= 45 && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
  });
}

// Topic levels of letters, digits, '.', '-' and '_': no wildcard, no empty
// level, nothing a subscriber's pattern would read otherwise.
bool IsTopicPrefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > kLongestPrefix) return false;
  // A slash at either end or two in a row would make an empty level: "a/b" passes, while "/a",
  // "a/" and "a//b" do not.
  if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string_view::npos) return false;
  return std::all_of(prefix.begin(), prefix.end(),
                     [](char c) { return IsAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == '_' || c == '/'; });
}

std::optional<int> PortOf(std::string_view digits) {
  // Five digits reach 99999 at most, so the sum below cannot overflow an int. "00080" gives 80,
  // while "0" and "65536" fail the range test.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > kHighestPort) return std::nullopt;
  return port;
}

}  // namespace

std::variant<BrokerUrl, BrokerUrlError> ParseBrokerUrl(std::string_view text) {
  BrokerUrl url;
  std::string_view rest = text;
  if (rest.starts_with(kTlsScheme)) {
    url.tls = true;
    rest.remove_prefix(kTlsScheme.size());
  } else if (rest.starts_with(kPlainScheme)) {
    rest.remove_prefix(kPlainScheme.size());
  } else {
    return Refused(text, "is no mqtt://HOST[:PORT][/PREFIX] or mqtts://HOST[:PORT][/PREFIX]");
  }
  const std::size_t slash = rest.find('/');
  // With no slash, `slash` is npos and substr takes all the rest as the authority.
  std::string_view authority = rest.substr(0, slash);
  const std::string_view prefix = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  if (authority.find('@') != std::string_view::npos) {
    // Not shown again: the password would go on in the line.
    return BrokerUrlError{
        "--mqtt: the URL holds a login, which the command line shows to everyone: give it in --mqtt-auth FILE"};
  }
  // Stays empty when no port is written, which later means the default. A colon with nothing after
  // it is therefore refused in both branches instead of passing for the default.
  std::string_view port;
  if (authority.starts_with('[')) {
    // For "[::1]:1883" the bracket closes at 4, the host becomes "::1" without brackets, and
    // `after` is ":1883".
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !IsIpv6(authority.substr(1, close - 1))) {
      return Refused(text, "has no IPv6 address between its brackets");
    }
    url.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return Refused(text, "has something else than :PORT after ]");
    if (!after.empty()) port = after.substr(1);
    if (!after.empty() && port.empty()) return Refused(text, "needs a port from 1 to 65535 after its colon");
  } else {
    // The first colon ends the host, so an IPv6 address without brackets fails: "fe80::1" gives
    // host "fe80" and port ":1", which is no number.
    const std::size_t colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return Refused(text, "needs a port from 1 to 65535 after its colon");
    }
    if (!IsHostName(url.host)) return Refused(text, "names no host (letters, digits, dots and hyphens)");
  }
  if (port.empty()) {
    // The default port depends on the scheme, which is why the scheme is settled first.
    url.port = url.tls ? kMqttTlsPort : kMqttPort;
  } else if (const auto number = PortOf(port)) {
    url.port = *number;
  } else {
    return Refused(text, "needs a port from 1 to 65535 after its colon");
  }
  if (slash == std::string_view::npos || prefix.empty()) {
    url.prefix = std::string(kDefaultTopicPrefix);
  } else if (IsTopicPrefix(prefix)) {
    url.prefix = std::string(prefix);
  } else {
    return Refused(text,
                   "has a topic prefix that is not levels of letters, digits, '.', '-' and '_' between single slashes");
  }
  return url;
}

std::string BrokerName(const BrokerUrl& url) {
  const bool ipv6 = url.host.find(':') != std::string::npos;
  return std::string(url.tls ? kTlsScheme : kPlainScheme) + (ipv6 ? "[" + url.host + "]" : url.host) + ":" +
         std::to_string(url.port);
}

}  // namespace velmaris
