#include "share/broker_url.hpp"

#include <gtest/gtest.h>

namespace velmaris {
namespace {

TEST(BrokerUrl, ReadsSchemeHostPortAndPrefix) {
  const struct {
    const char* text;
    bool tls;
    const char* host;
    int port;
    const char* prefix;
  } cases[] = {
      {"mqtt://broker.example.org", false, "broker.example.org", 1883, "velmaris"},
      {"mqtts://broker.example.org", true, "broker.example.org", 8883, "velmaris"},
      {"mqtt://127.0.0.1:18830/", false, "127.0.0.1", 18830, "velmaris"},
      {"mqtts://10.0.0.2:1/club/beacons", true, "10.0.0.2", 1, "club/beacons"},
      {"mqtt://[::1]:65535/v-e_l.m", false, "::1", 65535, "v-e_l.m"},
      {"mqtt://[fe80::1]", false, "fe80::1", 1883, "velmaris"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseBrokerUrl(c.text);
    ASSERT_TRUE(std::holds_alternative<BrokerUrl>(parsed)) << std::get<BrokerUrlError>(parsed).message;
    const auto& url = std::get<BrokerUrl>(parsed);
    EXPECT_EQ(url.tls, c.tls);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.prefix, c.prefix);
  }
}

TEST(BrokerUrl, RefusesWhatNamesNoBrokerSayingWhy) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"broker.example.org", "is no mqtt://"},
      {"http://broker", "is no mqtt://"},
      {"mqtt://", "names no host"},
      {"mqtt://:1883", "names no host"},
      {"mqtt://host:", "needs a port"},
      {"mqtt://host:0", "needs a port"},
      {"mqtt://host:65536", "needs a port"},
      {"mqtt://host:18x3", "needs a port"},
      {"mqtt://user:secret@host", "holds a login"},
      {"mqtt://[::1", "no IPv6 address"},
      {"mqtt://[::1]x", "after ]"},
      {"mqtt://host/a//b", "topic prefix"},
      {"mqtt://host/a/", "topic prefix"},
      {"mqtt://host/a/#", "topic prefix"},
      {"mqtt://host/+", "topic prefix"},
      {"mqtt://ho\x1bst", "names no host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseBrokerUrl(c.text);
    ASSERT_TRUE(std::holds_alternative<BrokerUrlError>(parsed));
    const std::string& message = std::get<BrokerUrlError>(parsed).message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << "a control byte reached the line";
    EXPECT_EQ(message.find("secret"), std::string::npos) << "a password reached the line";
  }
}

TEST(BrokerUrl, NamesTheBrokerWithItsPort) {
  EXPECT_EQ(BrokerName(std::get<BrokerUrl>(ParseBrokerUrl("mqtts://h.example"))), "mqtts://h.example:8883");
  EXPECT_EQ(BrokerName(std::get<BrokerUrl>(ParseBrokerUrl("mqtt://[::1]:99/x"))), "mqtt://[::1]:99");
}

}  // namespace
}  // namespace velmaris
