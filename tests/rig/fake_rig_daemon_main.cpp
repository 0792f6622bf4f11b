// The fake rig control daemon as a program of its own, for the scripts
// that drive the real binary and for the benchmark:
//
//   velmaris_fake_rigd [--refuse | --stall | --closed | --refuse-hz HZ] PORT_FILE LOG_FILE
//
// listens on 127.0.0.1, on a port the system picks, writes the port to
// PORT_FILE once it listens, and appends each line it is sent to LOG_FILE
// as "SECONDS.MICROSECONDS LINE", the time of day when the line came, so
// that a script can set it beside bash's EPOCHREALTIME. It answers as the
// fake daemon of the unit tests does, or refuses (RPRT -1) or ignores
// every tuning, or refuses the tuning to one frequency alone (--refuse-hz,
// a band the rig cannot reach). SIGUSR1 makes it a rig that has gone: it drops its
// connections and hangs up on every line (logged all the same), until the
// next SIGUSR1 brings it back, on the same port. With --closed it holds a
// port on which nothing listens, so that a connection there is refused.
// It runs until SIGTERM or SIGINT.

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "rig/fake_rig_daemon.hpp"

namespace {

int Usage() {
  (void)std::fputs("usage: velmaris_fake_rigd [--refuse | --stall | --closed | --refuse-hz HZ] PORT_FILE LOG_FILE\n",
                   stderr);
  return 64;
}

// Writes `port` to `portFile` whole, or not at all.
bool TellPort(const std::string& portFile, unsigned port) {
  const std::string written = portFile + ".new";
  std::ofstream(written) << port << '\n';
  return std::rename(written.c_str(), portFile.c_str()) == 0;
}

std::string TimeOfDayNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char text[32];
  (void)std::snprintf(text, sizeof text, "%lld.%06ld", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using velmaris::testing::FakeReply;
  std::string_view answer = "receiver";
  std::string refusedTuning;  // "F 18110000", with --refuse-hz
  int first = 1;
  for (; first < argc && std::string_view(argv[first]).starts_with("--"); ++first) {
    const std::string_view option = argv[first];
    if (option == "--refuse" || option == "--stall" || option == "--closed") {
      answer = option.substr(2);
    } else if (option == "--refuse-hz" && first + 1 < argc) {
      refusedTuning = std::string("F ") + argv[++first];
    } else {
      return Usage();
    }
  }
  if (argc - first != 2) return Usage();
  const std::string portFile = argv[first];
  const std::string logFile = argv[first + 1];

  // The signals that end it are taken by sigwait below, on this thread;
  // the daemon's thread, started after, inherits the mask.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  try {
    if (answer == "closed") {
      const velmaris::testing::ClosedPort held;
      if (!TellPort(portFile, held.Port())) return 1;
      int signal = 0;
      while (sigwait(&ending, &signal) == 0 && signal == SIGUSR1) {
      }
      return 0;
    }
    std::ofstream log(logFile, std::ios::app);
    velmaris::testing::FakeRigDaemon daemon;
    std::atomic<bool> away = false;
    daemon.OnLine([&log](const std::string& line) { log << TimeOfDayNow() << ' ' << line << std::endl; });
    daemon.SetResponder([&daemon, &away, answer, refusedTuning](const std::string& line) -> FakeReply {
      if (away) return velmaris::testing::kHangUp;
      if (line == refusedTuning) return velmaris::testing::kRefuse;
      // Connecting still works: \chk_vfo, f and m are answered as a
      // receiver would.
      if (answer == "receiver" || line == "\\chk_vfo" || line == "f" || line == "m") return daemon.Answer(line);
      return answer == "refuse" ? velmaris::testing::kRefuse : velmaris::testing::kStall;
    });
    if (!TellPort(portFile, daemon.Port())) return 1;
    int signal = 0;
    while (sigwait(&ending, &signal) == 0 && signal == SIGUSR1) {
      away = !away;
      if (away) daemon.DropConnections();
    }
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "velmaris_fake_rigd: %s\n", error.what());
    return 1;
  }
  return 0;
}
