#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "data/beacon_table.hpp"
#include "listen/listen_log.hpp"
#include "listen/path_verdict.hpp"

namespace velmaris {

// One slot of a log as the chart draws it.
enum class SlotState : std::uint8_t { kNotMeasured, kNotHeard, kHeard };
struct LoggedSlot {
  std::int64_t utc = 0;  // the slot's start, seconds since 1970
  int band = 1;          // 1 to 5
  int beacon = 1;        // 1 to 18, by the timetable for that band and slot
  SlotState state = SlotState::kNotMeasured;
  float snr100W = 0;  // when heard with its 100-W dash
  bool hasSnr = false;
  std::optional<PathVerdict> path = std::nullopt;  // when heard and told which way round
  std::optional<float> delayMs = std::nullopt;     // when heard: slot start to the call sign, whole ms
  std::uint16_t listener = 0;                      // in a gathered log, the listener's index in ListenLog::listeners
};

// The most listeners a gathered log is drawn for: a panel a band each.
inline constexpr std::size_t kMostChartedListeners = 255;

// What a log holds within the hours asked for.
struct ListenLog {
  std::vector<LoggedSlot> slots;  // within the window, one a slot and band, in time order
  // The call sign each beacon was logged under last (the list's own,
  // which a user may have changed); empty where none was.
  std::array<std::string, kBeaconCount> calls;
  // The listeners of a gathered log (--gather), by their index in a slot;
  // the first, "", stands for the one listener of a log of its own.
  std::vector<std::string> listeners = {""};
  std::int64_t windowStart = 0;  // the window: the `hours` before the end of the last cycle logged
  std::int64_t windowEnd = 0;
  long badLines = 0;  // lines that are no slot of a log, skipped
  long firstBadLine = 0;
};

// A log whose first line is not the header: not a log at all.
struct NotALog {
  std::string reason;
};

// Reads a log: its slots within the last `hours` hours it holds, and how
// many lines it skipped as no slot. Any byte may come; a line longer than
// any slot's is skipped unread. Memory stays bounded by the window.
std::variant<ListenLog, NotALog> ReadListenLog(std::istream& in, int hours);

// Lines of one log that are no slot, skipped.
struct SkippedLines {
  long count = 0;
  long first = 0;  // the first one's line number
};

// Several logs read as one (a file a day, say), in any order: the slots
// within the last `hours` hours of them all, a slot logged twice the one
// read last. Memory stays bounded by the window, as for one log. The
// chart and the map read their logs through it.
//
//   ListenLogReader reader(hours);
//   for (each log) reader.Read(file);  // NotALog, or its skipped lines
//   ListenLog log = std::move(reader).Finish();
class ListenLogReader {
 public:
  explicit ListenLogReader(int hours);
  // One more log; one whose first line is not the header adds nothing.
  std::variant<SkippedLines, NotALog> Read(std::istream& in);
  // The slots of all the logs read (badLines left at 0: each log's are
  // what Read returned).
  ListenLog Finish() &&;

 private:
  // A gathered log's listener by its call sign, a new one added; none past
  // kMostChartedListeners.
  std::optional<std::uint16_t> ListenerIndex(std::string_view call);

  std::int64_t span_;
  std::size_t prunePast_;
  ListenLog log_;
  std::unordered_map<std::int64_t, LoggedSlot> slots_;  // by slot and band
  std::optional<std::int64_t> latest_;
  std::array<std::int64_t, kBeaconCount> callSeen_{};
};

}  // namespace velmaris
