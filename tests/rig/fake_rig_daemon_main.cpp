// The fake rig control daemon as a program of its own, for the scripts
// that drive the real binary and for the benchmark:
//
//   velmaris_fake_rigd [--port N] [--refuse | --stall] PORT_FILE LOG_FILE
//
// listens on 127.0.0.1 (port N, or a free one), writes the port to
// PORT_FILE once it listens, and appends each line it is sent to LOG_FILE
// as "SECONDS.MICROSECONDS LINE", the time of day when the line came, so
// that a script can set it beside bash's EPOCHREALTIME. It answers as the
// fake daemon of the unit tests does, or refuses (RPRT -1) or ignores
// every tuning. It runs until SIGTERM or SIGINT.

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "rig/fake_rig_daemon.hpp"

namespace {

int Usage() {
  (void)std::fputs("usage: velmaris_fake_rigd [--port N] [--refuse | --stall] PORT_FILE LOG_FILE\n", stderr);
  return 64;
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
  unsigned long port = 0;
  std::string_view answer = "receiver";
  int first = 1;
  for (; first < argc && std::string_view(argv[first]).starts_with("--"); ++first) {
    const std::string_view option = argv[first];
    if (option == "--port" && first + 1 < argc) {
      port = std::strtoul(argv[++first], nullptr, 10);
      if (port > 65535) return Usage();
    } else if (option == "--refuse" || option == "--stall") {
      answer = option.substr(2);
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
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  try {
    std::ofstream log(logFile, std::ios::app);
    velmaris::testing::FakeRigDaemon daemon(static_cast<std::uint16_t>(port));
    daemon.OnLine([&log](const std::string& line) { log << TimeOfDayNow() << ' ' << line << std::endl; });
    if (answer != "receiver") {
      // Connecting still works: f and m are answered as a receiver would.
      daemon.SetResponder([refuse = answer == "refuse"](const std::string& line) -> FakeReply {
        if (line == "f") return {"7030000\n"};
        if (line == "m") return {"LSB\n2400\n"};
        return refuse ? velmaris::testing::kRefuse : velmaris::testing::kStall;
      });
    }
    {
      const std::string written = portFile + ".new";
      std::ofstream(written) << daemon.Port() << '\n';
      if (std::rename(written.c_str(), portFile.c_str()) != 0) return 1;
    }
    int signal = 0;
    sigwait(&ending, &signal);
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "velmaris_fake_rigd: %s\n", error.what());
    return 1;
  }
  return 0;
}
