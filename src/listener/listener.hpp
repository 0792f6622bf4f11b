#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "audio/audio_source.hpp"
#include "base/exit_status.hpp"
#include "data/beacon_table.hpp"
#include "data/schedule.hpp"
#include "listen/band_cycle.hpp"
#include "listen/slot_cutter.hpp"
#include "listen/slot_report.hpp"
#include "listener/listen_clock.hpp"
#include "listener/listen_options.hpp"
#include "map/live_page.hpp"

namespace velmaris {

// Where the listener's words go: the lines of standard output and the
// rows of the --log file.
class ListenerOutput {
 public:
  virtual ~ListenerOutput() = default;
  // One line with its line end, whole: 0, or the errno value of the
  // failure (EPIPE: no one reads any more; EINTR: an ending signal cut
  // the write short).
  virtual int WriteLine(std::string_view line) = 0;
  // One row of the log with its line end, for the slot that starts at
  // `slotStartNanos`, whole or not at all. A log that fails does not end
  // the run: the line for standard error (without the program's name)
  // when it begins to fail, or is written again. Asked for only when the
  // run keeps a log.
  virtual std::optional<std::string> WriteLogRow(std::int64_t slotStartNanos, std::string_view row) = 0;
};

// What steps the rig through the bands with --cycle.
class RigStepper {
 public:
  virtual ~RigStepper() = default;
  // Asks for `band`; returns at once.
  virtual void Want(Band band) = 0;
  // Audio of a declared time (--start) keeps no clock of its own: the
  // listener waits here, at each change, until the rig has answered or
  // its reply time has run out.
  virtual void AwaitAnswer() = 0;
  // Whether the rig stood on `band`, by its replies, from the slot that
  // starts at `slotStartNanos` (UTC) on.
  virtual bool OnBandSince(Band band, std::int64_t slotStartNanos) const = 0;
};

// Why the run ended, beside the end of the input.
enum class Ending { kNone, kInputEnded, kSignal, kOutputGone, kFailed };

// The time of the samples, the slots cut from them, and what is said of
// each slot: the line, the log's row (written first), the air clock's
// reading, and the warnings on `err`, each said once.
class Listener {
 public:
  // `rig`, with --cycle, steps the rig through the bands; `sourceName`
  // is the input as the warnings name it.
  Listener(const ListenOptions& options, const BeaconTable& table, std::string sourceName, ListenerOutput& output,
           RigStepper* rig, std::ostream& err);

  // Takes one block that arrived at `arrivalNanos` (CLOCK_REALTIME).
  void Take(const AudioBlock& block, std::int64_t arrivalNanos);

  Ending Ended() const { return ending_; }
  int Status() const { return status_; }

  // With --locator: each slot heard goes to `clock` too, and its lines
  // after the slot lines.
  void ReadClockWith(ListenClock& clock) { clock_ = &clock; }
  // With --page: after each slot the page is written anew.
  void ShowOn(LivePage& page) { page_ = &page; }
  // The input has ended: the clock's reading of the cycle under way, and
  // a word on `err` when it held no whole slot.
  void EndOfInput();

  // With --mqtt: each slot goes to `share` too, after its line.
  void ShareSlotsWith(std::function<void(const SlotReport&)> share) { share_ = std::move(share); }

 private:
  void StartTiming(const AudioBlock& block, std::int64_t arrivalNanos);
  void Append(std::span<const float> samples, std::int64_t lost);
  void Step(std::int64_t at);
  bool OutrunsTheClock(const AudioBlock& block, std::int64_t arrivalNanos);
  std::int64_t CheckClock(const AudioBlock& block, std::int64_t arrivalNanos);
  void WarnOfClipping(const AudioBlock& block);
  void Report(const CutSlot& slot);
  void WriteLine(const std::string& line);
  void TellClock(const ListenClock::Due& due);
  void Fail(int status);
  bool TunedFor(std::int64_t slotStart);

  const ListenOptions& options_;
  const BeaconTable& table_;
  std::string sourceName_;
  ListenerOutput& output_;
  RigStepper* rig_;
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
  bool toldOfGap_ = false;
  std::int64_t firstArrivalNanos_ = 0;  // the first block's arrival, less its length

  std::int64_t samplesTaken_ = 0;  // lost ones included
  std::int64_t slotsReported_ = 0;
  Ending ending_ = Ending::kNone;
  int status_ = kExitNormal;
  ListenClock* clock_ = nullptr;
  LivePage* page_ = nullptr;
  std::optional<std::string> clockLine_;  // the clock's line of the slot just reported
  std::function<void(const SlotReport&)> share_;
};

}  // namespace velmaris
