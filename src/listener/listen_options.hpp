#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/locator.hpp"
#include "data/schedule.hpp"
#include "rig/rig_address.hpp"
#include "share/broker_settings.hpp"

namespace velmaris {

// What --listen's input starts with when it names a sound card, not a file.
inline constexpr std::string_view kAlsaInputPrefix = "alsa:";

// The raw audio rate --listen takes without --rate.
inline constexpr int kDefaultListenRateHz = 8000;

// The most channels --channel may name: more than any sound card or
// recorder of a receiver's audio gives.
inline constexpr int kMostChannels = 64;

// What the command line asks of a listening run.
struct ListenOptions {
  std::string input;                      // a path, "-" for standard input, or alsa:DEVICE
  std::optional<Band> band;               // --band N (1 to 5)
  bool cycle = false;                     // --cycle, with --rig: one band a cycle
  std::optional<RigAddress> rig;          // --rig [ADDRESS]
  std::optional<std::int64_t> start;      // --start TIME: the first sample's UTC instant (ns since the epoch)
  std::optional<int> rateHz;              // --rate HZ: the rate of raw audio
  std::optional<int> channel;             // --channel N (from 1): the channel heard
  std::optional<std::string> logFile;     // --log FILE: where each slot's row is appended
  std::optional<GeoPoint> locator;        // --locator LOC: the listener's place
  std::optional<double> latencyMs;        // --latency-ms MS, with --locator
  std::optional<std::string> clockLog;    // --clock-log FILE, with --locator
  std::string locatorText;                // --locator as given, for the page's map and the shared slots
  std::optional<std::string> pageFolder;  // --page DIR, with --locator
  std::optional<BrokerOptions> mqtt;      // --mqtt URL [--mqtt-auth FILE] [--mqtt-ca FILE]: where slots are shared
  std::string callSign;                   // --callsign CALL, with --mqtt: the listener's
};

}  // namespace velmaris
