#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace velmaris {

// Where the slots are shared: mqtt://HOST[:PORT][/PREFIX], or mqtts:// for
// TLS. HOST is a name, an IPv4 address or [IPV6]; PREFIX is the topics'
// first levels, "velmaris" unless given.
struct BrokerUrl {
  bool tls = false;
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;
  std::string prefix;
};

inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttTlsPort = 8883;
inline constexpr std::string_view kDefaultTopicPrefix = "velmaris";

// Why a URL names no broker: one line for standard error, without its
// "velmaris: ".
struct BrokerUrlError {
  std::string message;
};

std::variant<BrokerUrl, BrokerUrlError> ParseBrokerUrl(std::string_view text);

// The broker as the lines on standard error name it: "mqtts://host:8883".
std::string BrokerName(const BrokerUrl& url);

}  // namespace velmaris
