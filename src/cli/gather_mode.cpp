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
#include "platform/signal_ending.hpp"
#include "platform/slot_sleeper.hpp"
#include "platform/write_whole.hpp"
#include "share/slot_gatherer.hpp"
#include "share/slot_sharing.hpp"

namespace velmaris {

namespace {

// A descriptor closed when it goes.
class LogDescriptor {
 public:
  explicit LogDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~LogDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  LogDescriptor(const LogDescriptor&) = delete;
  LogDescriptor& operator=(const LogDescriptor&) = delete;
  int Get() const { return descriptor_; }

 private:
  int descriptor_;
};

// Whether a log that is already there starts with the gathered header:
// rows of another shape appended to it would be read as nonsense.
bool StartsWithGatheredHeader(const std::string& path) {
  const std::string header = GatheredLogHeader();
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  std::string start(header.size(), '\0');
  std::size_t got = 0;
  while (got < start.size()) {
    const ssize_t read = ::read(descriptor, start.data() + got, start.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  ::close(descriptor);
  return got == header.size() && start == header;
}

// The log opened to append, its header written when it is new: the
// descriptor, or -1 after a line on `err` and with `status` set.
int OpenGatheredLog(const std::string& path, int& status, std::ostream& err) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    err << "velmaris: " << Printable(path) << ": " << std::strerror(errno) << '\n';
    status = kExitFailure;
    return -1;
  }
  struct stat file {};
  if (fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode) && file.st_size > 0) {
    if (StartsWithGatheredHeader(path)) return descriptor;
    ::close(descriptor);
    err << "velmaris: " << Printable(path)
        << " is no gathered log (its first line is not the header of one); give --gather a new file or one it "
           "wrote\n";
    status = kExitDataError;
    return -1;
  }
  if (const int error = WriteWhole(descriptor, GatheredLogHeader()); error != 0) {
    ::close(descriptor);
    err << "velmaris: " << Printable(path) << ": " << std::strerror(error) << '\n';
    status = kExitFailure;
    return -1;
  }
  return descriptor;
}

}  // namespace

int RunGather(const BrokerOptions& broker, const std::string& logPath, std::ostream& err) {
  auto loaded = LoadBrokerSettings(broker, err);
  if (const int* failed = std::get_if<int>(&loaded)) return *failed;
  int status = kExitNormal;
  const LogDescriptor log(OpenGatheredLog(logPath, status, err));
  if (log.Get() < 0) return status;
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
