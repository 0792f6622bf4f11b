#include "cli/gather_mode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/exit_status.hpp"
#include "base/nanoseconds.hpp"
#include "base/printable.hpp"
#include "platform/append_file.hpp"
#include "platform/signal_ending.hpp"
#include "platform/slot_sleeper.hpp"
#include "platform/write_whole.hpp"
#include "share/slot_gatherer.hpp"
#include "share/slot_sharing.hpp"

namespace velmaris {

namespace {

// Whether a log that is already there starts with the gathered header:
// rows of another shape appended to it would be read as nonsense.
bool StartsWithGatheredHeader(const std::string& path) {
  const std::string header = GatheredLogHeader();
  const UniqueDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return false;
  std::string start(header.size(), '\0');
  std::size_t got = 0;
  while (got < start.size()) {
    const ssize_t read = ::read(file.Get(), start.data() + got, start.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  return got == header.size() && start == header;
}

// The log opened to append, its header written when it is new: the
// descriptor, or none after a line on `err` and with `status` set.
UniqueDescriptor OpenGatheredLog(const std::string& path, int& status, std::ostream& err) {
  AppendFile file;
  if (const int error = OpenToAppend(path, GatheredLogHeader(), file); error != 0) {
    err << "velmaris: " << Printable(path) << ": " << std::strerror(error) << '\n';
    status = kExitFailure;
    return {};
  }
  if (file.hadContent && !StartsWithGatheredHeader(path)) {
    err << "velmaris: " << Printable(path)
        << " is no gathered log (its first line is not the header of one); give --gather a new file or one it "
           "wrote\n";
    status = kExitDataError;
    return {};
  }
  return std::move(file.descriptor);
}

// The slots the log holds already, so that none is written twice when
// the broker brings again what it had sent before the gatherer stopped.
void RememberLoggedSlots(const std::string& path, SlotGatherer& gatherer) {
  std::ifstream log(path, std::ios::binary);
  std::string line;
  while (std::getline(log, line)) {
    if (line.ends_with('\r')) line.pop_back();
    if (const auto key = GatheredKeyOf(line)) gatherer.Remember(key->listener, key->startNanos, key->band);
  }
}

// The gatherer's own name on the broker, the same each time it is started
// for the same log on the same machine, so that the broker keeps its
// session (its subscription and the slots for it) while it is away. At
// most 23 characters, as every broker takes.
std::string GathererClientId(const std::string& logPath) {
  char host[256] = {};
  (void)gethostname(host, sizeof host - 1);
  char* resolved = realpath(logPath.c_str(), nullptr);
  const std::string key = std::string(host) + '\0' + (resolved != nullptr ? resolved : logPath);
  std::free(resolved);
  constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
  constexpr std::uint64_t kFnvPrime = 1099511628211ULL;
  std::uint64_t hash = kFnvOffset;
  for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
  char id[32];
  (void)std::snprintf(id, sizeof id, "velmaris-g-%012llx", static_cast<unsigned long long>(hash & 0xffffffffffffULL));
  return id;
}

}  // namespace

int RunGather(const BrokerOptions& broker, const std::string& logPath, std::ostream& err) {
  auto loaded = LoadBrokerSettings(broker, err);
  if (const int* failed = std::get_if<int>(&loaded)) return *failed;
  int status = kExitNormal;
  const UniqueDescriptor log = OpenGatheredLog(logPath, status, err);
  if (!log) return status;
  std::string rows;
  BrokerSettings settings = std::get<BrokerSettings>(std::move(loaded));
  settings.clientId = GathererClientId(logPath);
  SlotGatherer gatherer(
      settings, [&rows](const SlotMessage& message) { rows += GatheredLogRow(message); }, err);
  RememberLoggedSlots(logPath, gatherer);
  if (const int started = gatherer.Start(); started != kExitNormal) return started;
  int endedBy = 0;
  try {
    SlotSleeper sleeper(-1);
    WatchedSources sources;
    sources.Add(gatherer);
    for (;;) {
      if (!rows.empty()) {
        if (const int error = WriteWhole(log.Get(), rows); error != 0) {
          err << "velmaris: " << Printable(logPath) << ": " << std::strerror(error) << '\n';
          status = kExitFailure;
          break;
        }
        rows.clear();
      }
      if (sleeper.EndingSignal() != 0) break;
      // The gatherer is told what the wait found, a signal's end too.
      const int ready = sleeper.Wait(sources);
      if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "ppoll");
      if (sleeper.EndingSignal() != 0) break;
    }
    endedBy = sleeper.EndingSignal();
  } catch (const std::system_error& error) {
    err << "velmaris: " << error.what() << '\n';
    status = kExitFailure;
  }
  gatherer.Finish();
  if (endedBy != 0) EndProcessBySignal(endedBy);
  return status;
}

}  // namespace velmaris
