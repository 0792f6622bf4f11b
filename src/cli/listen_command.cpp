#include "cli/listen_command.hpp"

#include <utility>
#include <variant>

#include "list_tools/list_loading.hpp"
#include "listener/run_listen.hpp"

namespace velmaris {

ListenOptions ListenOptionsOf(const CommandLine& options) {
  ListenOptions listen;
  listen.input = options.listenInput;
  listen.band = options.band;
  listen.cycle = options.cycle;
  listen.rig = options.rig;
  listen.start = options.start;
  listen.rateHz = options.rateHz;
  listen.channel = options.channel;
  listen.logFile = options.logFile;
  listen.locator = options.locator;
  listen.latencyMs = options.latencyMs;
  listen.clockLog = options.clockLog;
  listen.locatorText = options.locatorText;
  listen.pageFolder = options.pageFolder;
  if (options.mqtt) listen.mqtt = BrokerOptions{*options.mqtt, options.mqttAuth, options.mqttCa};
  listen.callSign = options.callSign.value_or("");
  return listen;
}

int RunListenCommand(const CommandLine& options, const BeaconFilePlaces& places, std::ostream& err) {
  const auto loaded = LoadTableForMode(places, err);
  if (const int* failed = std::get_if<int>(&loaded)) return *failed;
  return RunListen(ListenOptionsOf(options), std::get<BeaconTable>(loaded), err);
}

}  // namespace velmaris
