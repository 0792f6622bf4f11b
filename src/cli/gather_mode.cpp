#include "cli/gather_mode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

}  // namespace

int RunGather(const BrokerOptions& broker, const std::string& logPath, std::ostream& err) {
  auto loaded = LoadBrokerSettings(broker, err);
  if (const int* failed = std::get_if<int>(&loaded)) return *failed;
  int status = kExitNormal;
  const UniqueDescriptor log = OpenGatheredLog(logPath, status, err);
  if (!log) return status;
  std::string rows;
  SlotGatherer gatherer(
      std::get<BrokerSettings>(loaded), [&rows](const SlotMessage& message) { rows += GatheredLogRow(message); }, err);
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
