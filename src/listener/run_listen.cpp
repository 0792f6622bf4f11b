#include "listener/run_listen.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "audio/alsa_source.hpp"
#include "audio/stream_source.hpp"
#include "base/exit_status.hpp"
#include "base/log_name.hpp"
#include "base/nanoseconds.hpp"
#include "base/printable.hpp"
#include "listen/air_clock.hpp"
#include "listen/listen_log.hpp"
#include "listener/listen_clock.hpp"
#include "listener/listener.hpp"
#include "map/live_page.hpp"
#include "platform/hangup_signal.hpp"
#include "platform/row_log.hpp"
#include "platform/signal_ending.hpp"
#include "platform/slot_sleeper.hpp"
#include "platform/unique_descriptor.hpp"
#include "platform/write_whole.hpp"
#include "rig/band_tuner.hpp"
#include "rig/rig_client.hpp"
#include "share/slot_publisher.hpp"
#include "share/slot_sharing.hpp"

namespace velmaris {

namespace {

std::int64_t RealTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

// The band --listen starts on: --band's, or with --cycle and no --band,
// 14.100.
Band FirstBand(const ListenOptions& options) { return options.band.value_or(1); }

// How the run ends for what is wrong with its input.
int ExitStatusOf(AudioFault fault) {
  switch (fault) {
    case AudioFault::kCannotRead: return kExitNoInput;
    case AudioFault::kReadFailed: return kExitFailure;
    case AudioFault::kNotAudio: return kExitDataError;
    case AudioFault::kAskedWrongly: return kExitUsage;
    case AudioFault::kNoDevice: return kExitUnavailable;
  }
  return kExitInternalError;
}

// Standard output, written with the ending signals let through, and the
// log, opened again after a SIGHUP (logrotate's) before its next row.
class SystemOutput final : public ListenerOutput {
 public:
  SystemOutput(SlotSleeper& sleeper, RowLog* log, HangupSignal* hangup)
      : sleeper_(sleeper), log_(log), hangup_(hangup) {}
  int WriteLine(std::string_view line) override { return sleeper_.Write(STDOUT_FILENO, line); }
  std::optional<std::string> WriteLogRow(std::int64_t slotStartNanos, std::string_view row) override {
    if (hangup_ && hangup_->Take()) log_->Reopen();
    return log_->Write(slotStartNanos, row);
  }

 private:
  SlotSleeper& sleeper_;
  RowLog* log_;
  HangupSignal* hangup_;
};

// The tuner of --cycle, waited for in the sleeper.
class TunerStepper final : public RigStepper {
 public:
  TunerStepper(BandTuner& tuner, SlotSleeper& sleeper, bool declaredTime)
      : tuner_(tuner), sleeper_(sleeper), declaredTime_(declaredTime) {}

  void Want(Band band) override { tuner_.Want(band); }

  // Sleeps, signals let through, until the rig has answered or its reply
  // time has run out.
  void AwaitAnswer() override {
    WatchedSources rigAlone;
    rigAlone.Add(tuner_);
    while (tuner_.InFlight() && sleeper_.EndingSignal() == 0) {
      if (sleeper_.Wait(rigAlone) < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "ppoll");
      }
    }
  }

  // Audio of a declared time (--start) keeps no clock of its own: the
  // rig was waited for at each change, so its answer came before the
  // audio went on. For live audio the confirmation must be older than the
  // slot.
  bool OnBandSince(Band band, std::int64_t slotStart) const override {
    const auto confirmed = tuner_.Confirmed();
    if (!confirmed || confirmed->band != band || !tuner_.OnWantedBand()) return false;
    if (declaredTime_) return true;
    const auto sinceSlot = std::chrono::nanoseconds(RealTimeNow() - slotStart);
    return confirmed->at <= WatchedSource::Clock::now() - sinceSlot;
  }

 private:
  BandTuner& tuner_;
  SlotSleeper& sleeper_;
  bool declaredTime_;
};

// Reads and hears until the input ends or something else ends the run:
// one wait, on `sources` (the input, the rig and the broker among them)
// and on standard output, with the ending signals let through.
Ending ListenUntilEnd(AudioSource& source, Listener& listener, SlotSleeper& sleeper, WatchedSources& sources,
                      BandTuner* tuner, SlotPublisher* publisher, std::ostream& err) {
  AudioBlock block;
  for (;;) {
    // Whatever is there first, so that a file is read without a wait.
    for (;;) {
      const AudioRead read = source.Read(block);
      // A sound card that went away, or came back: said before its slots.
      while (const auto notice = source.TakeNotice()) err << "velmaris: " << *notice << '\n';
      if (read == AudioRead::kEnd) return Ending::kInputEnded;
      if (read == AudioRead::kNothing) break;
      listener.Take(block, RealTimeNow());
      // A file is read without a wait: the rig's replies and the broker's
      // are taken here.
      if (tuner) tuner->ServiceNow();
      if (publisher) publisher->ServiceNow();
      if (listener.Ended() != Ending::kNone) return listener.Ended();
      if (sleeper.EndingSignal() != 0) return Ending::kSignal;
    }
    // A reader of standard output that went away reports an error on it.
    pollfd output{STDOUT_FILENO, 0, 0};
    const int ready = sleeper.Wait(sources, std::span(&output, 1));
    if (sleeper.EndingSignal() != 0) return Ending::kSignal;
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "ppoll");
    if (ready > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Ending::kOutputGone;
  }
}

// Opens the input the command line names: standard input, or a file
// held in `opened`; its descriptor in `input`. 0, or the status to end
// with after a line on `err`.
int OpenInput(const ListenOptions& options, UniqueDescriptor& opened, int& input, std::string& name,
              std::ostream& err) {
  if (options.input == "-") {
    name = "standard input";
    input = STDIN_FILENO;
  } else {
    name = options.input;
    opened.Reset(::open(options.input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!opened) {
      err << "velmaris: " << Printable(name) << ": " << std::strerror(errno) << '\n';
      return kExitNoInput;
    }
    input = opened.Get();
  }
  struct stat status {};
  if (fstat(input, &status) == 0 && S_ISREG(status.st_mode) && !options.start) {
    err << "velmaris: " << Printable(name)
        << " is a file, which has no clock: --listen needs --start TIME, the UTC time of its first sample; try "
           "velmaris --help\n";
    return kExitUsage;
  }
  if (fstat(input, &status) == 0 && S_ISDIR(status.st_mode)) {
    err << "velmaris: " << Printable(name) << ": " << std::strerror(EISDIR) << '\n';
    return kExitNoInput;
  }
  return kExitNormal;
}

// Opens the input the command line names into `source`: a sound card
// (alsa:DEVICE), else standard input or a file held in `opened`. 0, or
// the status to end with after a line on `err`.
int OpenSource(const ListenOptions& options, UniqueDescriptor& opened, std::unique_ptr<AudioSource>& source,
               std::ostream& err) {
  const int rate = options.rateHz.value_or(kDefaultListenRateHz);
  if (options.input.starts_with(kAlsaInputPrefix)) {
    try {
      auto card = std::make_unique<AlsaAudioSource>(options.input.substr(kAlsaInputPrefix.size()), rate,
                                                    AlsaAudioSource::kRetryNanos, options.channel.value_or(1));
      if (const auto& notice = card->ConversionNotice()) err << "velmaris: " << *notice << '\n';
      source = std::move(card);
    } catch (const AudioInputError& error) {
      err << "velmaris: " << error.what() << '\n';
      return ExitStatusOf(error.Fault());
    }
    return kExitNormal;
  }
  std::string name;
  int input = -1;
  if (const int status = OpenInput(options, opened, input, name, err); status != kExitNormal) return status;
  source = std::make_unique<StreamAudioSource>(input, Printable(name), rate, options.channel.value_or(1));
  return kExitNormal;
}

// The first line of the file at `path` (without its line end and a
// byte-order mark), when it holds anything; none when it is missing or
// empty, or no regular file.
std::optional<std::string> FirstLineOf(const std::string& path) {
  constexpr std::size_t kLongestHeader = 512;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  struct stat status {};
  std::string line(kLongestHeader, '\0');
  ssize_t got = 0;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    do {
      got = ::read(descriptor, line.data(), line.size());
    } while (got < 0 && errno == EINTR);
  }
  ::close(descriptor);
  if (got <= 0) return std::nullopt;
  line.resize(static_cast<std::size_t>(got));
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
  return line;
}

bool SameFile(const std::string& one, const std::string& other) {
  std::error_code error;
  if (std::filesystem::equivalent(one, other, error)) return true;
  return std::filesystem::weakly_canonical(one, error) == std::filesystem::weakly_canonical(other, error);
}

// Rows go only into a log of their own kind: a file that is not empty
// must begin with the header (a beacon list named by a slip, or the clock
// log, would be damaged), and --log and --clock-log must be two files.
// Looked at before any audio is read; 0, or 65 after a line on `err`.
int RefuseForeignLogs(const ListenOptions& options, std::ostream& err) {
  // The file of the first slot's day, where --log names one a day.
  const std::optional<std::string> logFile =
      options.logFile ? std::optional(LogNameFor(*options.logFile, options.start.value_or(RealTimeNow())))
                      : std::nullopt;
  if (logFile && options.clockLog && SameFile(*logFile, *options.clockLog)) {
    err << "velmaris: " << Printable(*logFile)
        << ": given as both --log and --clock-log, whose rows differ; each needs a file of its own\n";
    return kExitDataError;
  }
  const auto refuse = [&err](const std::string& path, std::string_view option, std::string_view header) {
    err << "velmaris: " << Printable(path) << ": is no " << option << " file: its first line is not the header \""
        << header << "\"; rows are added only to such a file, or to a new or empty one\n";
    return kExitDataError;
  };
  if (logFile) {
    if (const auto first = FirstLineOf(*logFile); first && !IsListenLogHeader(*first))
      return refuse(*logFile, "--log", ListenLogHeader());
  }
  if (options.clockLog) {
    if (const auto first = FirstLineOf(*options.clockLog); first && *first != kClockLogHeader)
      return refuse(*options.clockLog, "--clock-log", kClockLogHeader);
  }
  return kExitNormal;
}

// The log, its first file opened (its header written when it is new),
// for the slot of the first sample: --start's, or now.
int OpenLog(const ListenOptions& options, std::optional<RowLog>& log, std::ostream& err) {
  if (!options.logFile) return kExitNormal;
  log.emplace(*options.logFile, LogHeader());
  if (const int error = log->Open(options.start.value_or(RealTimeNow())); error != 0) {
    err << "velmaris: " << Printable(log->Path()) << ": " << std::strerror(error) << '\n';
    return kExitFailure;
  }
  return kExitNormal;
}

// With --mqtt: the broker's settings read and the first connection made
// into `publisher`: 0, or the status to end with after a line on `err`.
int ConnectBroker(const ListenOptions& options, std::optional<SlotPublisher>& publisher, std::ostream& err) {
  if (!options.mqtt) return kExitNormal;
  auto loaded = LoadBrokerSettings(*options.mqtt, err);
  if (const int* failed = std::get_if<int>(&loaded)) return *failed;
  publisher.emplace(std::get<BrokerSettings>(loaded), options.callSign, err);
  return publisher->Start();
}

// Everything a run listens with, opened before the first sample is read.
// Members are destroyed in reverse: the tuner before its rig.
struct Opened {
  std::optional<SlotPublisher> publisher;
  UniqueDescriptor input;
  std::unique_ptr<AudioSource> source;
  std::optional<RowLog> log;
  std::optional<HangupSignal> hangup;
  std::optional<ListenClock> airClock;
  std::optional<LivePage> page;
  std::optional<RigClient> rig;
  std::optional<BandTuner> tuner;
};

// Opens what the options ask for, in the order that keeps each wait
// short: 0, or the status to end with after a line on `err`.
int OpenEverything(const ListenOptions& options, Opened& opened, std::ostream& err) {
  if (const int status = RefuseForeignLogs(options, err); status != kExitNormal) return status;
  // The broker's answer is waited for before the sound card runs, whose
  // buffer would not hold the wait.
  if (const int status = ConnectBroker(options, opened.publisher, err); status != kExitNormal) return status;
  if (const int status = OpenSource(options, opened.input, opened.source, err); status != kExitNormal) return status;
  if (!StandardOutputIsOpen(err)) return kExitFailure;
  if (const int status = OpenLog(options, opened.log, err); status != kExitNormal) return status;
  if (opened.log) opened.hangup.emplace();
  if (options.locator) {
    auto clock = ListenClock::Open(*options.locator, options.latencyMs.value_or(0), options.clockLog, err);
    if (!clock) return kExitFailure;
    opened.airClock.emplace(std::move(*clock));
  }
  if (options.pageFolder) {
    auto page = LivePage::Open(*options.pageFolder, *options.locator, options.locatorText, err);
    if (!page) return kExitFailure;
    opened.page.emplace(std::move(*page));
    if (opened.log) opened.page->ReadEarlierRows(opened.log->Path());
  }
  if (options.rig && !ConnectRig(opened.rig, *options.rig, err)) return kExitUnavailable;
  if (opened.rig) {
    opened.tuner.emplace(*opened.rig);
    opened.tuner->Want(FirstBand(options));
  }
  return kExitNormal;
}

// What a run ended with: its status, and the signal that ended it, if one did.
struct RunEnd {
  int status = kExitNormal;
  int signal = 0;
};

// The one loop: the listener fed from the source until the input ends,
// a signal comes or a failure stops it.
RunEnd ListenWith(const ListenOptions& options, const BeaconTable& table, Opened& opened, std::ostream& err) {
  RunEnd end;
  try {
    SlotSleeper sleeper(STDOUT_FILENO);
    SystemOutput output(sleeper, opened.log ? &*opened.log : nullptr, opened.hangup ? &*opened.hangup : nullptr);
    std::optional<TunerStepper> stepper;
    if (opened.tuner) stepper.emplace(*opened.tuner, sleeper, options.start.has_value());
    Listener listener(options, table, opened.source->Name(), output, stepper ? &*stepper : nullptr, err);
    if (opened.airClock) listener.ReadClockWith(*opened.airClock);
    if (opened.page) listener.ShowOn(*opened.page);
    SlotPublisher* const publisher = opened.publisher ? &*opened.publisher : nullptr;
    if (publisher) {
      listener.ShareSlotsWith([publisher, &options](const SlotReport& report) {
        publisher->Publish(MessageOfReport(report, options.callSign, options.locatorText));
      });
    }
    WatchedSources sources;
    sources.Add(*opened.source);
    if (opened.tuner) sources.Add(*opened.tuner);
    if (publisher) sources.Add(*publisher);
    const Ending ending = ListenUntilEnd(*opened.source, listener, sleeper, sources,
                                         opened.tuner ? &*opened.tuner : nullptr, publisher, err);
    if (ending == Ending::kFailed) end.status = listener.Status();
    if (ending == Ending::kInputEnded) {
      listener.EndOfInput();
      if (listener.Ended() == Ending::kFailed) end.status = listener.Status();
    }
    // A sound card's notice (its overruns) holds for every ending but a
    // failure, which is told in its one line; a file has one only once it
    // has ended.
    if (const auto notice = opened.source->EndNotice(); notice && end.status == kExitNormal)
      err << "velmaris: " << *notice << '\n';
    end.signal = sleeper.EndingSignal();
  } catch (const AudioInputError& error) {
    err << "velmaris: " << error.what() << '\n';
    end.status = ExitStatusOf(error.Fault());
  } catch (const std::system_error& error) {
    err << "velmaris: " << error.what() << '\n';
    end.status = kExitFailure;
  }
  return end;
}

// What others lent the run goes back before the process ends: the rig
// its frequency and mode, the broker what is queued, for a moment at most.
void GiveBack(Opened& opened, std::ostream& err) {
  if (opened.rig) GiveBackRig(*opened.rig, *opened.tuner, err);
  if (opened.publisher) opened.publisher->Finish(SlotPublisher::kLongestFinish);
}

}  // namespace

int RunListen(const ListenOptions& options, const BeaconTable& table, std::ostream& err) {
  Opened opened;
  if (const int status = OpenEverything(options, opened, err); status != kExitNormal) return status;
  const RunEnd end = ListenWith(options, table, opened, err);
  GiveBack(opened, err);
  if (end.signal != 0) EndProcessBySignal(end.signal);
  return end.status;
}

}  // namespace velmaris
