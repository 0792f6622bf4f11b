#include "cli/band_lines.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "base/exit_status.hpp"
#include "base/nanoseconds.hpp"
#include "base/printable.hpp"
#include "base/text_case.hpp"
#include "base/utc_text.hpp"
#include "cli/standard_output.hpp"
#include "data/bands.hpp"
#include "data/beacon_file.hpp"
#include "data/ncdxf_beacons.hpp"
#include "data/utc_timetable.hpp"
#include "list_tools/list_loading.hpp"
#include "platform/signal_ending.hpp"
#include "platform/slot_sleeper.hpp"
#include "platform/write_whole.hpp"
#include "rig/band_tuner.hpp"
#include "rig/rig_client.hpp"
#include "screen_base/beacon_label.hpp"

namespace velmaris {

namespace {

constexpr std::size_t kCallSignWidth = 8;
constexpr std::string_view kOffTheAir = "off the air";

// --- Time ------------------------------------------------------------------

// Whole seconds to the end of the slot, counting a part second as one:
// 10 at its very start, 1 in its last second.
int SecondsLeftAt(std::int64_t nanos) {
  const std::int64_t left = SlotStartOf(nanos) + kSlotNanos - nanos;
  return static_cast<int>((left + kNanosPerSecond - 1) / kNanosPerSecond);
}

// --- Lines -------------------------------------------------------------------

std::string_view WithoutTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

void AppendPadded(std::string& line, std::string_view text, std::size_t width) {
  line += text;
  if (text.size() < width) line.append(width - text.size(), ' ');
}

std::string TimeText(std::int64_t nanos) { return UtcTimeOfDayText(nanos) + " UTC"; }

std::string BandLine(const BeaconTable& table, Band band, std::int64_t nanos) {
  const BeaconRecord& record = table.Beacon(BeaconOnAir(SlotOfInstant(nanos), band));
  const std::string callSign = CallSignOf(record);
  std::string line(FrequencyOfBand(band).name);
  line += ' ';
  AppendPadded(line, callSign.empty() ? "-" : callSign, kCallSignWidth);
  line += ' ';
  const std::string label = PrintableAscii(WithoutTrailingBlanks(LabelText(record)));
  AppendPadded(line, IsActiveOnBand(record, band) ? std::string_view(label) : kOffTheAir, kLabelLength);
  const int left = SecondsLeftAt(nanos);
  line += left < 10 ? "  " : " ";
  line += std::to_string(left);
  line += " s left\n";
  return line;
}

// The first beacon in list order with that call sign, or 0.
int BeaconCalled(const BeaconTable& table, std::string_view callSign) {
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    const std::string own = CallSignOf(table.Beacon(beacon));
    if (!own.empty() && SameIgnoringCase(own, callSign)) return beacon;
  }
  return 0;
}

std::string UnknownBeaconLine(const BeaconTable& table, std::string_view callSign) {
  std::string known;
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    const std::string own = CallSignOf(table.Beacon(beacon));
    if (own.empty()) continue;
    if (!known.empty()) known += ", ";
    known += own;
  }
  std::string line = "velmaris: --beacon: \"" + PrintableArgument(callSign) + "\" is not in the beacon list";
  line += known.empty() ? ", which names no call sign" : "; it has " + known;
  return line + "; try velmaris --help\n";
}

// The band on which `beacon` has the slot at `nanos`, or none: in a slot
// the five bands carry five different beacons.
std::optional<Band> BandOfBeaconAt(int beacon, std::int64_t nanos) {
  const SlotIndex slot = SlotOfInstant(nanos);
  for (Band band = 1; band <= kBandCount; ++band) {
    if (SlotOfBeacon(beacon, band) == slot) return band;
  }
  return std::nullopt;
}

// --- Following -------------------------------------------------------------

// What --follow follows: every band, one band, or one beacon.
struct Followed {
  std::optional<Band> band;
  int beacon = 0;  // 0: not one beacon
};

struct Block {
  std::string text;
  std::optional<Band> tuning;
};

// The block for the slot at `nanos`, or none when nothing is written in
// that slot (another beacon's, while following one).
std::optional<Block> BlockAt(const BeaconTable& table, const Followed& followed, std::int64_t nanos) {
  if (followed.beacon == 0) {
    return Block{NowBlock(table, TimespecOf(nanos), followed.band), followed.band};
  }
  const std::optional<Band> band = BandOfBeaconAt(followed.beacon, nanos);
  if (!band) return std::nullopt;
  const bool onAir = IsActiveOnBand(table.Beacon(followed.beacon), *band);
  return Block{TimeText(nanos) + ' ' + BandLine(table, *band, nanos), onAir ? band : std::nullopt};
}

// The start of the next slot after the one at `nanos` in which something
// is written.
std::int64_t NextBlockAfter(const Followed& followed, std::int64_t nanos) {
  std::int64_t start = SlotStartOf(nanos) + kSlotNanos;
  if (followed.beacon != 0) {
    while (!BandOfBeaconAt(followed.beacon, start)) start += kSlotNanos;
  }
  return start;
}

// The line --follow --beacon starts with when the beacon's slot is not
// running, so that the wait for its first line (up to 2 min 10 s) is not
// mistaken for a hang: when and on which band it comes next.
std::string NextSlotLine(const BeaconTable& table, int beacon, std::int64_t now, std::int64_t next) {
  const std::optional<Band> band = BandOfBeaconAt(beacon, next);
  const std::int64_t wait = (next - now + kNanosPerSecond - 1) / kNanosPerSecond;
  const std::string callSign = CallSignOf(table.Beacon(beacon));
  return TimeText(now) + ' ' + (callSign.empty() ? "-" : callSign) + " next on " +
         std::string(FrequencyOfBand(band.value_or(1)).name) + " at " + TimeText(next) + ", in " +
         std::to_string(wait / 60) + " min " + std::to_string(wait % 60) + " s\n";
}

// A block that could not be written: a reader that went away (EPIPE) ends
// the run as asked; anything else is a failure to tell.
int EndAfterWriteFailure(int error, std::ostream& err) {
  // EINTR: an ending signal cut the write short, and ends the program.
  if (error == EPIPE || error == EINTR) return kExitNormal;
  err << "velmaris: standard output: " << std::strerror(error) << '\n';
  return kExitFailure;
}

// --- The system --------------------------------------------------------------

timespec SystemNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// The beacon list, or the one line that says why there is none and the
// status to end with, as for every plain-text mode.

}  // namespace

// A band already asked for is not asked again, so that a listener's own
// touch on the dial stands until the band changes (with --band N: for
// good). The new band is asked for before the replies are read, so that a
// rig found back at the slot's start gets the band of this slot, never a
// stale one.
SlotHook TuningHook(BandTuner& tuner) {
  return [&tuner, asked = std::optional<Band>()](std::optional<Band> band) mutable {
    if (band && band != asked) {
      tuner.Want(*band);
      asked = band;
    }
    tuner.ServiceNow();
  };
}

std::string NowBlock(const BeaconTable& table, const timespec& now, std::optional<Band> band) {
  const std::int64_t nanos = NanosOf(now);
  std::string block = TimeText(nanos) + '\n';
  for (Band each = 1; each <= kBandCount; ++each) {
    if (!band || *band == each) block += BandLine(table, each, nanos);
  }
  return block;
}

int ShowBandLines(const CommandLine& options, const BeaconTable& table, BandLinesIo& io, std::ostream& err) {
  const int error = io.write(NowBlock(table, io.now(), options.band));
  return error == 0 ? kExitNormal : EndAfterWriteFailure(error, err);
}

int FollowBandLines(const CommandLine& options, const BeaconTable& table, BandLinesIo& io, std::ostream& err,
                    const SlotHook& hook) {
  Followed followed{options.band, 0};
  if (options.beacon) {
    followed.beacon = BeaconCalled(table, *options.beacon);
    if (followed.beacon == 0) {
      err << UnknownBeaconLine(table, *options.beacon);
      return kExitUsage;
    }
  }
  // The slot last written for: a wake-up that comes early, or a clock
  // moved back within that slot, writes it no second time.
  std::optional<std::int64_t> written;
  if (const std::int64_t start = NanosOf(io.now()); followed.beacon != 0 && !BlockAt(table, followed, start)) {
    const std::string line = NextSlotLine(table, followed.beacon, start, NextBlockAfter(followed, start));
    if (const int error = io.write(line); error != 0) return EndAfterWriteFailure(error, err);
  }
  for (;;) {
    const std::int64_t now = NanosOf(io.now());
    if (written != SlotStartOf(now)) {
      if (const std::optional<Block> block = BlockAt(table, followed, now)) {
        if (hook) hook(block->tuning);
        if (const int error = io.write(block->text); error != 0) return EndAfterWriteFailure(error, err);
        written = SlotStartOf(now);
      }
    }
    if (io.sleepUntil(TimespecOf(NextBlockAfter(followed, now))) != BandLinesIo::Wake::kClock) return kExitNormal;
  }
}

int RunNow(const CommandLine& options, const BeaconFilePlaces& places, std::ostream& err) {
  const auto loaded = LoadTableForMode(places, err);
  if (const int* failed = std::get_if<int>(&loaded)) return *failed;
  const BeaconTable& table = std::get<BeaconTable>(loaded);
  // A reader gone before the block is written makes the write fail with
  // EPIPE instead of killing the process; that ends it quietly.
  (void)signal(SIGPIPE, SIG_IGN);
  BandLinesIo io{SystemNow, nullptr, [](std::string_view block) { return WriteWhole(STDOUT_FILENO, block); }};
  return ShowBandLines(options, table, io, err);
}

int RunFollow(const CommandLine& options, const BeaconFilePlaces& places, std::ostream& err) {
  const auto loaded = LoadTableForMode(places, err);
  if (const int* failed = std::get_if<int>(&loaded)) return *failed;
  const BeaconTable& table = std::get<BeaconTable>(loaded);
  if (!StandardOutputIsOpen(err)) return kExitFailure;
  int status = kExitNormal;
  std::optional<RigClient> rig;
  if (options.rig && !ConnectRig(rig, *options.rig, err)) return kExitUnavailable;
  std::optional<BandTuner> tuner;
  if (rig) tuner.emplace(*rig);
  int endedBy = 0;
  try {
    SlotSleeper sleeper(STDOUT_FILENO);
    BandLinesIo io{SystemNow, [&sleeper](const timespec& until) { return sleeper.SleepUntil(until); },
                   [&sleeper](std::string_view block) { return sleeper.Write(STDOUT_FILENO, block); }};
    status = FollowBandLines(options, table, io, err, tuner ? TuningHook(*tuner) : SlotHook());
    endedBy = sleeper.EndingSignal();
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
