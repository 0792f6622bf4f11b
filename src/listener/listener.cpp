#include "listener/listener.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/nanoseconds.hpp"
#include "base/printable.hpp"
#include "base/utc_text.hpp"
#include "data/call_sign.hpp"
#include "data/utc_timetable.hpp"

namespace velmaris {

namespace {

// The band --listen starts on: --band's, or with --cycle and no --band,
// 14.100.
Band FirstBand(const ListenOptions& options) { return options.band.value_or(1); }

// Live audio cannot come before its time: input that gets this far ahead
// of the computer's clock, and half as fast again as the clock runs, is a
// recording played in at once (a file through a pipe) or a device that
// keeps no time (ALSA's null device, a broken driver). Live audio seems
// ahead only by the age of the first block's last sample when it was
// read, a writer's period at most; and this is told before the first
// second of samples, after which DriftWatch would move the count instead.
constexpr std::int64_t kMostAheadNanos = 400'000'000;
constexpr std::int64_t kFasterNumerator = 3;  // 1.5 times the clock's pace
constexpr std::int64_t kFasterDenominator = 2;

// Audio this much later than its count says did not come at all (a pacer
// or a receiver's program that dropped it): a late read only makes a
// block look later by far less, since it then holds what came meanwhile.
// A writer that itself falls this far behind and then catches up looks
// the same, and costs the slot it was late in.
constexpr std::int64_t kLeastGapNanos = 500'000'000;

// "3.1", seconds with one decimal.
std::string Seconds(std::int64_t nanos) {
  const std::int64_t tenths = (nanos + kNanosPerSecond / 20) / (kNanosPerSecond / 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

Listener::Listener(const ListenOptions& options, const BeaconTable& table, std::string sourceName,
                   ListenerOutput& output, RigStepper* rig, std::ostream& err)
    : options_(options),
      table_(table),
      sourceName_(std::move(sourceName)),
      output_(output),
      rig_(options.cycle ? rig : nullptr),
      err_(err) {}

void Listener::Take(const AudioBlock& block, std::int64_t arrivalNanos) {
  if (ending_ != Ending::kNone) return;
  if (!cutter_) StartTiming(block, arrivalNanos);
  if (!options_.start && OutrunsTheClock(block, arrivalNanos)) return;
  const std::int64_t missing = options_.start ? 0 : CheckClock(block, arrivalNanos);
  WarnOfClipping(block);
  std::span<const float> samples(block.samples);
  std::int64_t lost = block.lostBefore + missing;
  // With --cycle the block is cut where the rig is to move and where a
  // slot starts, so that each happens at its own sample.
  while (cycle_ && !samples.empty()) {
    const std::int64_t at = std::min(nextChange_, nextSlot_);
    const std::int64_t before = cutter_->FirstSampleAtOrAfter(at) - (cutter_->SampleCount() + lost);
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

void Listener::EndOfInput() {
  if (ending_ != Ending::kNone) return;
  if (slotsReported_ == 0) {
    err_ << "velmaris: " << sourceName_ << ": the input held no whole slot (the " << kSlotSeconds
         << " s from a whole ten seconds of UTC on), so nothing was heard\n";
  }
  if (!clock_) return;
  clockLine_.reset();
  TellClock(clock_->Finish());
  if (page_ && clockLine_) {
    if (const auto notice = page_->AfterClock(*clockLine_)) err_ << *notice;
  }
}

// The first sample's time: --start, else the source's own stamp, else
// the block's arrival less its length.
void Listener::StartTiming(const AudioBlock& block, std::int64_t arrivalNanos) {
  std::int64_t first = arrivalNanos - static_cast<std::int64_t>(block.samples.size()) * kNanosPerSecond / block.rateHz;
  // The pace of the input is judged by arrivals alone: a device that keeps
  // no time stamps no time to trust either.
  firstArrivalNanos_ = first;
  if (block.firstSampleNanos) first = *block.firstSampleNanos;
  if (options_.start) first = *options_.start;
  cutter_.emplace(block.rateHz, first, clock_ ? kClockLeadInSeconds : 1);
  if (!rig_) return;
  // The rig was asked for the first band before the audio began.
  cycle_.emplace(FirstBand(options_), first);
  nextChange_ = cycle_->NextChangeAfter(first);
  nextSlot_ = SlotStartAtOrAfter(first);
  if (options_.start) rig_->AwaitAnswer();
}

void Listener::Append(std::span<const float> samples, std::int64_t lost) {
  cutter_->Append(samples, lost, [this](const CutSlot& slot) { Report(slot); });
}

// The audio has come to `at`: the rig moves to the next cycle's band, or
// a slot starts, whose band the rig has confirmed by now or not.
void Listener::Step(std::int64_t at) {
  if (at == nextChange_) {
    rig_->Want(cycle_->WantedAt(at));
    if (options_.start) rig_->AwaitAnswer();
    nextChange_ = cycle_->NextChangeAfter(at);
    return;
  }
  tunedSlots_[at] = rig_->OnBandSince(cycle_->WantedAt(at), at);
  nextSlot_ = at + kSlotNanos;
}

// Audio without --start is timed by its coming; audio that comes much
// faster than real time has no time to give. A pipe's is a recording,
// which needs --start (64); a sound card's cannot be heard at all (69).
// True, after the line on `err`, when the run ends for it.
bool Listener::OutrunsTheClock(const AudioBlock& block, std::int64_t arrivalNanos) {
  samplesTaken_ += block.lostBefore + static_cast<std::int64_t>(block.samples.size());
  const std::int64_t audio = samplesTaken_ * kNanosPerSecond / block.rateHz;
  const std::int64_t clock = arrivalNanos - firstArrivalNanos_;
  if (audio - clock <= kMostAheadNanos || audio * kFasterDenominator <= clock * kFasterNumerator) return false;
  const std::string pace = " (" + Seconds(audio) + " s of it in " + Seconds(std::max<std::int64_t>(clock, 0)) + " s)";
  if (options_.input.starts_with(kAlsaInputPrefix)) {
    err_ << "velmaris: " << sourceName_ << ": the device gives audio much faster than real time" << pace
         << ", as no sound card does (ALSA's null device, or a broken driver): no slot can be timed by it\n";
    Fail(kExitUnavailable);
  } else {
    err_ << "velmaris: " << sourceName_ << ": the audio comes much faster than real time" << pace
         << ": a recording, which has no clock: --listen needs --start TIME, the UTC time of its first sample; "
            "try velmaris --help\n";
    Fail(kExitUsage);
  }
  return true;
}

// Lets the sample count run only while it keeps to the computer's
// clock (see DriftWatch): the lag of a block is that of its source's
// stamp, or else of its arrival, taken as the time of its last sample.
// A block far later than its count is audio that never came before it:
// the samples missing, which the slots they fall in are not measured for.
std::int64_t Listener::CheckClock(const AudioBlock& block, std::int64_t arrivalNanos) {
  const std::int64_t first = cutter_->SampleCount() + block.lostBefore;
  const std::int64_t end = first + static_cast<std::int64_t>(block.samples.size());
  std::int64_t lag = block.firstSampleNanos ? *block.firstSampleNanos - cutter_->TimeOfSample(first)
                                            : arrivalNanos - cutter_->TimeOfSample(end);
  std::int64_t missing = 0;
  if (lag > kLeastGapNanos) {
    missing = lag * cutter_->RateHz() / kNanosPerSecond;
    lag -= missing * kNanosPerSecond / cutter_->RateHz();
    if (!toldOfGap_) {
      toldOfGap_ = true;
      err_ << "velmaris: " << sourceName_ << ": " << Seconds(missing * kNanosPerSecond / cutter_->RateHz())
           << " s of audio did not come before " << UtcTimeOfDayText(cutter_->TimeOfSample(first + missing))
           << "; the slots it falls in are not measured (said once)\n";
    }
  }
  const std::optional<std::int64_t> drift = drift_.Observe(end + missing, lag, cutter_->RateHz());
  if (!drift) return missing;
  cutter_->Retime(*drift);
  if (toldOfDrift_) return missing;
  toldOfDrift_ = true;
  err_ << "velmaris: " << sourceName_ << ": the audio's sample count and the computer's clock differ by "
       << *drift / 1'000'000 << " ms; the time is taken from the computer's clock again (said once)\n";
  return missing;
}

// The source counts its clipped samples by the one rule (ClipsAt16).
void Listener::WarnOfClipping(const AudioBlock& block) {
  if (toldOfClipping_ || block.clippedSamples == 0) return;
  toldOfClipping_ = true;
  err_ << "velmaris: " << sourceName_ << ": the audio clips (samples at full scale); turn the receiver's audio down\n";
}

void Listener::Report(const CutSlot& slot) {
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
    err_ << "velmaris: " << sourceName_ << ": the audio is silent (every sample zero) in the slot at "
         << UtcTimeOfDayText(slot.startNanos) << "; is the receiver's audio connected?\n";
  }
  if (slot.measured) {
    SlotAudio audio = slot.audio;
    if (clock_) audio.window = clock_->Window();
    report.hearing = HearSlot(audio, report.callSign);
  }
  const int beacon = BeaconOnAir(SlotOfInstant(slot.startNanos), band);
  if (clock_ && report.measured) report.path = clock_->PathOf(beacon, report.hearing);
  // The log first: a line on standard output stands for a row already
  // in the log, however the run ends after it.
  if (options_.logFile) {
    if (const auto notice = output_.WriteLogRow(slot.startNanos, LogRow(report)))
      err_ << "velmaris: " << *notice << '\n';
  }
  const std::string line = ReportLine(report);
  WriteLine(line);
  ++slotsReported_;
  clockLine_.reset();
  if (share_) share_(report);
  if (clock_ && ending_ == Ending::kNone) {
    // A slot not measured says nothing of the clock, whatever it heard.
    TellClock(clock_->Slot(slot.startNanos, beacon, report.measured ? report.hearing : SlotHearing{}));
  }
  if (page_ && ending_ == Ending::kNone) {
    if (const auto notice = page_->AfterSlot(LogRow(report), line, clockLine_)) err_ << *notice;
  }
}

void Listener::WriteLine(const std::string& line) {
  if (const int error = output_.WriteLine(line); error != 0) {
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

void Listener::TellClock(const ListenClock::Due& due) {
  if (due.logError != 0) {
    err_ << "velmaris: " << Printable(*options_.clockLog) << ": " << std::strerror(due.logError) << '\n';
    Fail(kExitFailure);
    return;
  }
  if (!due.line) return;
  WriteLine(*due.line);
  clockLine_ = *due.line;
}

void Listener::Fail(int status) {
  ending_ = Ending::kFailed;
  status_ = status;
}

// What was noted of the rig at the slot's start, forgotten once asked.
bool Listener::TunedFor(std::int64_t slotStart) {
  const auto noted = tunedSlots_.find(slotStart);
  const bool tuned = noted != tunedSlots_.end() && noted->second;
  tunedSlots_.erase(tunedSlots_.begin(), tunedSlots_.upper_bound(slotStart));
  return tuned;
}

}  // namespace velmaris
