#include "listener/run_listen.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "audio/alsa_source.hpp"
#include "audio/stream_source.hpp"
#include "base/exit_status.hpp"
#include "base/nanoseconds.hpp"
#include "base/utc_text.hpp"
#include "listen/band_cycle.hpp"
#include "cli/band_lines.hpp"
#include "list_tools/list_loading.hpp"
#include "listener/listen_clock.hpp"
#include "listen/slot_cutter.hpp"
#include "listen/slot_report.hpp"
#include "platform/slot_sleeper.hpp"
#include "cli/standard_output.hpp"
#include "data/beacon_file.hpp"
#include "platform/signal_ending.hpp"
#include "rig/band_tuner.hpp"
#include "rig/rig_client.hpp"

namespace velmaris {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
// Samples at or beyond this are at full scale: 32767 of 16 bits.
constexpr float kFullScale = 32767.0F / 32768.0F;
constexpr std::int64_t kSlotNanos = kSlotSeconds * kNanosPerSecond;

std::int64_t RealTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

SlotIndex SlotOfInstant(std::int64_t nanos) {
  const std::int64_t seconds = FloorDiv(nanos, kNanosPerSecond);
  const auto ofDay = static_cast<int>(seconds - FloorDiv(seconds, kSecondsPerDay) * kSecondsPerDay);
  return SlotIndexOf(ofDay / 60 % 60, ofDay % 60);
}

// The band --listen starts on: --band's, or with --cycle and no --band,
// 14.100.
Band FirstBand(const CommandLine& options) { return options.band.value_or(1); }

// A descriptor closed when it goes.
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~OwnedDescriptor() {
    if (descriptor_ > STDERR_FILENO) ::close(descriptor_);
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int Get() const { return descriptor_; }
  void Reset(int descriptor) {
    if (descriptor_ > STDERR_FILENO) ::close(descriptor_);
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

// Why the run ended, beside the end of the input.
enum class Ending { kNone, kInputEnded, kSignal, kOutputGone, kFailed };

// The time of the samples, the slots cut from them, and what is said of
// each slot.
class Listener {
 public:
  // `tuner`, with --cycle, is what steps the rig through the bands.
  Listener(const CommandLine& options, const BeaconTable& table, const AudioSource& source, int logDescriptor,
           SlotSleeper& sleeper, BandTuner* tuner, std::ostream& err)
      : options_(options),
        table_(table),
        source_(source),
        log_(logDescriptor),
        sleeper_(sleeper),
        tuner_(options.cycle ? tuner : nullptr),
        err_(err) {}

  // Takes one block that arrived at `arrivalNanos` (CLOCK_REALTIME).
  void Take(const AudioBlock& block, std::int64_t arrivalNanos) {
    if (!cutter_) StartTiming(block, arrivalNanos);
    if (!options_.start) CheckClock(block, arrivalNanos);
    WarnOfClipping(block);
    std::span<const float> samples(block.samples);
    std::int64_t lost = block.lostBefore;
    // With --cycle the block is cut where the rig is to move and where a
    // slot starts, so that each happens at its own sample.
    while (cycle_ && !samples.empty()) {
      const std::int64_t at = std::min(nextChange_, nextSlot_);
      const std::int64_t before = FirstSampleAtOrAfter(at) - (cutter_->SampleCount() + lost);
      if (before >= static_cast<std::int64_t>(samples.size())) break;
      if (before > 0) {
        Append(samples.first(static_cast<std::size_t>(before)), lost);
        samples = samples.subspan(static_cast<std::size_t>(before));
        lost = 0;
      }
      Step(at);
    }
    if (!samples.empty() || lost > 0) Append(samples, lost);
  }

  Ending Ended() const { return ending_; }
  int Status() const { return status_; }

  // With --locator: each slot heard goes to `clock` too, and its lines
  // after the slot lines.
  void ReadClockWith(ListenClock& clock) { clock_ = &clock; }
  // The input has ended: the clock's reading of the cycle under way.
  void EndOfInput() {
    if (clock_ && ending_ == Ending::kNone) TellClock(clock_->Finish());
  }

 private:
  // The first sample's time: --start, else the source's own stamp, else
  // the block's arrival less its length.
  void StartTiming(const AudioBlock& block, std::int64_t arrivalNanos) {
    std::int64_t first =
        arrivalNanos - static_cast<std::int64_t>(block.samples.size()) * kNanosPerSecond / block.rateHz;
    if (block.firstSampleNanos) first = *block.firstSampleNanos;
    if (options_.start) first = *options_.start;
    cutter_.emplace(block.rateHz, first);
    if (!tuner_) return;
    // The rig was asked for the first band before the audio began.
    cycle_.emplace(FirstBand(options_), first);
    nextChange_ = cycle_->NextChangeAfter(first);
    nextSlot_ = FloorDiv(first + kSlotNanos - 1, kSlotNanos) * kSlotNanos;
    if (options_.start) WaitForRig();
  }

  void Append(std::span<const float> samples, std::int64_t lost) {
    cutter_->Append(samples, lost, [this](const CutSlot& slot) { Report(slot); });
  }

  // The index of the first sample at or after `nanos`.
  std::int64_t FirstSampleAtOrAfter(std::int64_t nanos) const {
    const std::int64_t since = nanos - cutter_->TimeOfSample(0);
    const std::int64_t seconds = FloorDiv(since, kNanosPerSecond);
    const std::int64_t rest = since - seconds * kNanosPerSecond;
    std::int64_t index = seconds * cutter_->RateHz() + rest * cutter_->RateHz() / kNanosPerSecond;
    while (cutter_->TimeOfSample(index) < nanos) ++index;
    while (cutter_->TimeOfSample(index - 1) >= nanos) --index;
    return index;
  }

  // The audio has come to `at`: the rig moves to the next cycle's band, or
  // a slot starts, whose band the rig has confirmed by now or not.
  void Step(std::int64_t at) {
    if (at == nextChange_) {
      tuner_->Want(cycle_->WantedAt(at));
      if (options_.start) WaitForRig();
      nextChange_ = cycle_->NextChangeAfter(at);
      return;
    }
    tunedSlots_[at] = RigOnBandSince(cycle_->WantedAt(at), at);
    nextSlot_ = at + kSlotNanos;
  }

  // Whether the rig had confirmed `band` by `slotStart`. Audio of a
  // declared time (--start) keeps no clock of its own: the rig was waited
  // for at each change, so its answer came before the audio went on. For
  // live audio the confirmation must be older than the slot.
  bool RigOnBandSince(Band band, std::int64_t slotStart) const {
    const auto confirmed = tuner_->Confirmed();
    if (!confirmed || confirmed->band != band || !tuner_->OnWantedBand()) return false;
    if (options_.start) return true;
    const auto sinceSlot = std::chrono::nanoseconds(RealTimeNow() - slotStart);
    return confirmed->at <= WatchedSource::Clock::now() - sinceSlot;
  }

  // Sleeps, signals let through, until the rig has answered or its reply
  // time has run out.
  void WaitForRig() {
    while (tuner_->InFlight() && sleeper_.EndingSignal() == 0) {
      pollfd rig{tuner_->Descriptor(), tuner_->Events(), 0};
      timespec limit{};
      const timespec* timeout = nullptr;
      if (const auto deadline = tuner_->Deadline()) {
        const auto wait = std::max(std::chrono::nanoseconds(0), *deadline - WatchedSource::Clock::now());
        limit = TimespecOf(std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count());
        timeout = &limit;
      }
      const int ready = sleeper_.Poll(&rig, rig.fd >= 0 ? 1 : 0, timeout);
      tuner_->Ready(ready > 0 ? rig.revents : short{0});
    }
  }

  // Lets the sample count run only while it keeps to the computer's
  // clock (see DriftWatch): the lag of a block is that of its source's
  // stamp, or else of its arrival, taken as the time of its last sample.
  void CheckClock(const AudioBlock& block, std::int64_t arrivalNanos) {
    const std::int64_t first = cutter_->SampleCount() + block.lostBefore;
    const std::int64_t end = first + static_cast<std::int64_t>(block.samples.size());
    const std::int64_t lag = block.firstSampleNanos ? *block.firstSampleNanos - cutter_->TimeOfSample(first)
                                                    : arrivalNanos - cutter_->TimeOfSample(end);
    const std::optional<std::int64_t> drift = drift_.Observe(end, lag, cutter_->RateHz());
    if (!drift) return;
    cutter_->Retime(*drift);
    if (toldOfDrift_) return;
    toldOfDrift_ = true;
    err_ << "velmaris: " << source_.Name() << ": the audio's sample count and the computer's clock differ by "
         << *drift / 1'000'000 << " ms; the time is taken from the computer's clock again (said once)\n";
  }

  void WarnOfClipping(const AudioBlock& block) {
    if (toldOfClipping_) return;
    for (const float sample : block.samples) {
      if (std::fabs(sample) >= kFullScale) {
        toldOfClipping_ = true;
        err_ << "velmaris: " << source_.Name()
             << ": the audio clips (samples at full scale); turn the receiver's audio down\n";
        return;
      }
    }
  }

  void Report(const CutSlot& slot) {
    if (ending_ != Ending::kNone) return;
    const Band band = cycle_ ? cycle_->WantedAt(slot.startNanos) : *options_.band;
    const BeaconRecord& record = table_.Beacon(BeaconOnAir(SlotOfInstant(slot.startNanos), band));
    SlotReport report;
    report.startNanos = slot.startNanos;
    report.band = band;
    report.callSign = CallSignOf(record);
    report.listedOn = IsActiveOnBand(record, band);
    report.measured = slot.measured && (!cycle_ || TunedFor(slot.startNanos));
    if (slot.silent && !toldOfSilence_) {
      toldOfSilence_ = true;
      err_ << "velmaris: " << source_.Name() << ": the audio is silent (every sample zero) in the slot at "
           << UtcTimeOfDayText(slot.startNanos) << "; is the receiver's audio connected?\n";
    }
    if (slot.measured) report.hearing = HearSlot(slot.audio, report.callSign);
    // The log first: a line on standard output stands for a row already
    // in the log, however the run ends after it.
    if (log_ >= 0) {
      if (const int error = WriteWhole(log_, LogRow(report)); error != 0) {
        err_ << "velmaris: " << *options_.logFile << ": " << std::strerror(error) << '\n';
        Fail(kExitFailure);
        return;
      }
    }
    WriteLine(ReportLine(report));
    if (clock_ && ending_ == Ending::kNone) {
      // A slot not measured says nothing of the clock, whatever it heard.
      TellClock(clock_->Slot(slot.startNanos, BeaconOnAir(SlotOfInstant(slot.startNanos), band),
                             report.measured ? report.hearing : SlotHearing{}));
    }
  }

  void WriteLine(const std::string& line) {
    if (const int error = sleeper_.Write(STDOUT_FILENO, line); error != 0) {
      if (error == EPIPE) {
        ending_ = Ending::kOutputGone;
      } else if (error == EINTR) {
        ending_ = Ending::kSignal;
      } else {
        err_ << "velmaris: standard output: " << std::strerror(error) << '\n';
        Fail(kExitFailure);
      }
    }
  }

  void TellClock(const ListenClock::Due& due) {
    if (due.logError != 0) {
      err_ << "velmaris: " << Printable(*options_.clockLog) << ": " << std::strerror(due.logError) << '\n';
      Fail(kExitFailure);
      return;
    }
    if (due.line) WriteLine(*due.line);
  }

  void Fail(int status) {
    ending_ = Ending::kFailed;
    status_ = status;
  }

  // What was noted of the rig at the slot's start, forgotten once asked.
  bool TunedFor(std::int64_t slotStart) {
    const auto noted = tunedSlots_.find(slotStart);
    const bool tuned = noted != tunedSlots_.end() && noted->second;
    tunedSlots_.erase(tunedSlots_.begin(), tunedSlots_.upper_bound(slotStart));
    return tuned;
  }

  const CommandLine& options_;
  const BeaconTable& table_;
  const AudioSource& source_;
  int log_;
  SlotSleeper& sleeper_;
  BandTuner* tuner_;
  std::ostream& err_;
  std::optional<SlotCutter> cutter_;
  std::optional<BandCycle> cycle_;
  std::int64_t nextChange_ = 0;              // when the rig moves next
  std::int64_t nextSlot_ = 0;                // the next slot's start
  std::map<std::int64_t, bool> tunedSlots_;  // slot start: the rig was on its band
  DriftWatch drift_;
  bool toldOfDrift_ = false;
  bool toldOfClipping_ = false;
  bool toldOfSilence_ = false;
  Ending ending_ = Ending::kNone;
  int status_ = kExitNormal;
  ListenClock* clock_ = nullptr;
};

// Reads and hears until the input ends or something else ends the run.
Ending ListenUntilEnd(AudioSource& source, Listener& listener, SlotSleeper& sleeper, BandTuner* tuner) {
  AudioBlock block;
  for (;;) {
    // Whatever is there first, so that a file is read without a wait.
    for (;;) {
      const AudioRead read = source.Read(block);
      if (read == AudioRead::kEnd) return Ending::kInputEnded;
      if (read == AudioRead::kNothing) break;
      listener.Take(block, RealTimeNow());
      // A file is read without a wait: the rig's replies are taken here.
      if (tuner) tuner->ServiceNow();
      if (listener.Ended() != Ending::kNone) return listener.Ended();
      if (sleeper.EndingSignal() != 0) return Ending::kSignal;
    }
    std::vector<pollfd> watched = source.Watch();
    // A reader of standard output that went away reports an error on it.
    watched.push_back(pollfd{STDOUT_FILENO, 0, 0});
    // The rig's socket, and the latest the wait may last for its replies.
    if (tuner) watched.push_back(pollfd{tuner->Descriptor(), tuner->Events(), 0});
    timespec limit{};
    const timespec* timeout = nullptr;
    if (const auto deadline = tuner ? tuner->Deadline() : std::nullopt) {
      const auto wait = std::max(std::chrono::nanoseconds(0), *deadline - WatchedSource::Clock::now());
      limit = TimespecOf(std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count());
      timeout = &limit;
    }
    const int ready = sleeper.Poll(watched.data(), watched.size(), timeout);
    if (sleeper.EndingSignal() != 0) return Ending::kSignal;
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "ppoll");
    const pollfd& output = watched[watched.size() - (tuner ? 2 : 1)];
    if (ready > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Ending::kOutputGone;
    if (tuner) tuner->Ready(ready > 0 ? watched.back().revents : short{0});
  }
}

// Opens the input the command line names into `input`: 0, or the
// status to end with after a line on `err`.
int OpenInput(const CommandLine& options, OwnedDescriptor& input, std::string& name, std::ostream& err) {
  if (options.listenInput == "-") {
    name = "standard input";
    input.Reset(STDIN_FILENO);
  } else {
    name = options.listenInput;
    const int descriptor = ::open(options.listenInput.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
      err << "velmaris: " << Printable(name) << ": " << std::strerror(errno) << '\n';
      return kExitNoInput;
    }
    input.Reset(descriptor);
  }
  struct stat status {};
  if (fstat(input.Get(), &status) == 0 && S_ISREG(status.st_mode) && !options.start) {
    err << "velmaris: " << Printable(name)
        << " is a file, which has no clock: --listen needs --start TIME, the UTC time of its first sample; try "
           "velmaris --help\n";
    return kExitUsage;
  }
  if (fstat(input.Get(), &status) == 0 && S_ISDIR(status.st_mode)) {
    err << "velmaris: " << Printable(name) << ": " << std::strerror(EISDIR) << '\n';
    return kExitNoInput;
  }
  return kExitNormal;
}

// Opens the input the command line names into `source`: a sound card
// (alsa:DEVICE), else a file or standard input read through `input`. 0, or
// the status to end with after a line on `err`.
int OpenSource(const CommandLine& options, OwnedDescriptor& input, std::unique_ptr<AudioSource>& source,
               std::ostream& err) {
  const int rate = options.rateHz.value_or(kDefaultListenRateHz);
  if (options.listenInput.starts_with(kAlsaInputPrefix)) {
    try {
      auto card = std::make_unique<AlsaAudioSource>(options.listenInput.substr(kAlsaInputPrefix.size()), rate);
      if (const auto& notice = card->ConversionNotice()) err << "velmaris: " << *notice << '\n';
      source = std::move(card);
    } catch (const AudioInputError& error) {
      err << "velmaris: " << error.what() << '\n';
      return error.Status();
    }
    return kExitNormal;
  }
  std::string name;
  if (const int status = OpenInput(options, input, name, err); status != kExitNormal) return status;
  source = std::make_unique<StreamAudioSource>(input.Get(), Printable(name), rate);
  return kExitNormal;
}

// The log, opened to append, its header written when it is new.
int OpenLog(const CommandLine& options, OwnedDescriptor& log, std::ostream& err) {
  if (!options.logFile) return kExitNormal;
  const std::string& path = *options.logFile;
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    err << "velmaris: " << Printable(path) << ": " << std::strerror(errno) << '\n';
    return kExitFailure;
  }
  log.Reset(descriptor);
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > 0) return kExitNormal;
  if (const int error = WriteWhole(descriptor, LogHeader()); error != 0) {
    err << "velmaris: " << Printable(path) << ": " << std::strerror(error) << '\n';
    return kExitFailure;
  }
  return kExitNormal;
}

}  // namespace

int RunListen(const CommandLine& options, const BeaconFilePlaces& places, std::ostream& err) {
  auto loaded = LoadListForMode(places, err);
  if (const int* failed = std::get_if<int>(&loaded)) return *failed;
  const BeaconTable table = std::get<BeaconList>(std::move(loaded)).table;
  OwnedDescriptor input;
  std::unique_ptr<AudioSource> source;
  if (const int status = OpenSource(options, input, source, err); status != kExitNormal) return status;
  if (fcntl(STDOUT_FILENO, F_GETFL) == -1) {
    err << "velmaris: standard output: " << std::strerror(errno) << '\n';
    return kExitFailure;
  }
  OwnedDescriptor log;
  if (const int status = OpenLog(options, log, err); status != kExitNormal) return status;
  std::optional<ListenClock> airClock =
      options.locator ? ListenClock::Open(*options.locator, options.latencyMs.value_or(0), options.clockLog, err)
                      : std::nullopt;
  if (options.locator && !airClock) return kExitFailure;
  std::optional<RigClient> rig;
  if (options.rig && !ConnectRig(rig, *options.rig, err)) return kExitUnavailable;
  std::optional<BandTuner> tuner;
  if (rig) {
    tuner.emplace(*rig);
    tuner->Want(FirstBand(options));
  }
  int status = kExitNormal;
  int endedBy = 0;
  try {
    SlotSleeper sleeper(STDOUT_FILENO);
    Listener listener(options, table, *source, log.Get(), sleeper, tuner ? &*tuner : nullptr, err);
    if (airClock) listener.ReadClockWith(*airClock);
    const Ending ending = ListenUntilEnd(*source, listener, sleeper, tuner ? &*tuner : nullptr);
    if (ending == Ending::kFailed) status = listener.Status();
    if (ending == Ending::kInputEnded) {
      listener.EndOfInput();
      if (listener.Ended() == Ending::kFailed) status = listener.Status();
    }
    // A sound card's notice (its overruns) holds for every ending; a
    // file has one only once it has ended.
    if (const auto notice = source->EndNotice()) err << "velmaris: " << *notice << '\n';
    endedBy = sleeper.EndingSignal();
  } catch (const AudioInputError& error) {
    err << "velmaris: " << error.what() << '\n';
    status = error.Status();
  } catch (const std::system_error& error) {
    err << "velmaris: " << error.what() << '\n';
    status = kExitFailure;
  }
  // The rig gets its frequency and mode back before the signal that ended
  // the run ends the process.
  if (rig) GiveBackRig(*rig, *tuner, err);
  if (endedBy != 0) EndProcessBySignal(endedBy);
  return status;
}

}  // namespace velmaris
