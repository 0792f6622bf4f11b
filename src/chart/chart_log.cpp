#include "chart/chart_log.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/utc_text.hpp"
#include "data/bands.hpp"
#include "data/schedule.hpp"
#include "data/utc_timetable.hpp"

namespace velmaris {
namespace {

// Longer than any slot's line (about 90 characters) by far; a line past
// it is no slot, and is not held in memory whole.
constexpr std::size_t kLongestLine = 512;

// One line without its end (LF or CR LF) in `line`; false at the end of
// the input. Past kLongestLine the rest is read and dropped, and
// `tooLong` set.
bool ReadLine(std::streambuf& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  bool any = false;
  for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    any = true;
    if (c == '\n') break;
    if (line.size() < kLongestLine) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "2026-12-25T14:03:10Z": a slot's start, a whole ten seconds of UTC
// from 2000 on, as the log writes it (no fraction).
std::optional<std::int64_t> SlotStartOf(std::string_view text) {
  constexpr std::int64_t kYear2000 = 946'684'800;
  const auto seconds = ParseUtcSecond(text);
  if (!seconds || *seconds < kYear2000 || *seconds % kSlotSeconds != 0) return std::nullopt;
  return seconds;
}

std::optional<int> BandOf(std::string_view name) {
  for (std::size_t i = 0; i < kBandFrequencies.size(); ++i) {
    if (kBandFrequencies[i].name == name) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

// A call sign as a log holds it: letters, digits and a stroke.
bool IsCallSign(std::string_view call) {
  if (call.empty() || call.size() > 12) return false;
  return std::all_of(call.begin(), call.end(), [](char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || c == '/'; });
}

// A whole number, or one with a decimal part: "-12", "7.5". Empty is none.
std::optional<double> NumberOf(std::string_view text) {
  std::size_t i = text.starts_with('-') ? 1 : 0;
  std::size_t digits = 0, point = 0;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && point == 0 && digits > 0) {
      point = i;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || digits > 7 || (point != 0 && point + 1 == text.size())) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool IsEmptyOrNumber(std::string_view text) { return text.empty() || NumberOf(text).has_value(); }

struct ParsedRow {
  LoggedSlot slot;
  std::string call;
};

std::optional<ParsedRow> ParseRow(std::string_view line) {
  using enum LogColumn;
  const auto fields = ReadListenLogRecord(line);
  if (!fields) return std::nullopt;
  const LogFields& f = *fields;
  const auto utc = SlotStartOf(f[kUtc]);
  const auto band = BandOf(f[kBand]);
  if (!utc || !band || !IsCallSign(f[kCall]) || (f[kListed] != "on" && f[kListed] != "off")) return std::nullopt;
  const std::string& heard = f[kHeard];
  if (heard != "yes" && heard != "no" && !heard.empty()) return std::nullopt;
  const std::string& dashes = f[kDashes];
  if (!dashes.empty() && (dashes.size() != 1 || dashes[0] < '0' || dashes[0] > '4')) return std::nullopt;
  for (const LogColumn number : {kSnr100W, kSnr10W, kSnr1W, kSnr100mW, kPitchHz, kDelayMs}) {
    if (!IsEmptyOrNumber(f[number])) return std::nullopt;
  }
  const auto path = PathVerdictNamed(f[kPath]);
  if (!f[kPath].empty() && (!path || heard != "yes")) return std::nullopt;
  ParsedRow row;
  row.call = f[kCall];
  row.slot.utc = *utc;
  row.slot.band = *band;
  row.slot.beacon = BeaconOnAir(SlotOfSecond(*utc), *band);
  if (heard.empty()) {
    row.slot.state = SlotState::kNotMeasured;
  } else if (heard == "no") {
    row.slot.state = SlotState::kNotHeard;
  } else {
    row.slot.state = SlotState::kHeard;
    if (const auto snr = NumberOf(f[kSnr100W])) {
      row.slot.snr100W = static_cast<float>(*snr);
      row.slot.hasSnr = true;
    }
    row.slot.path = path;
    if (const auto delay = NumberOf(f[kDelayMs])) row.slot.delayMs = static_cast<float>(*delay);
  }
  return row;
}

std::int64_t WindowEndAfter(std::int64_t latestSlot) { return CycleStartOfSecond(latestSlot) + kCycleSeconds; }

// One slot of one band: a slot logged twice (two runs over the same
// time) is the later line.
using SlotKey = std::int64_t;
SlotKey KeyOf(const LoggedSlot& slot) {
  return (slot.utc * 8 + slot.band) * static_cast<SlotKey>(kMostChartedListeners + 1) + slot.listener;
}

// What --gather puts after the columns of the listening log.
constexpr std::string_view kGatheredColumns = ",listener,locator";

bool IsGatheredHeader(std::string_view header) {
  return header.ends_with(kGatheredColumns) &&
         IsListenLogHeader(header.substr(0, header.size() - kGatheredColumns.size()));
}

// A listener's call sign as --gather writes it: letters, digits, '/' and
// '-'; anything else is no row of it.
bool IsListenerCall(std::string_view call) {
  return !call.empty() && call.size() <= 20 && std::all_of(call.begin(), call.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-';
  });
}

// A gathered row: the listening log's row, and the listener's call sign
// and locator after it.
struct GatheredRow {
  std::string_view row;
  std::string_view listener;
};
std::optional<GatheredRow> SplitGatheredRow(std::string_view line) {
  const std::size_t locator = line.rfind(',');
  if (locator == std::string_view::npos || locator == 0) return std::nullopt;
  const std::size_t listener = line.rfind(',', locator - 1);
  if (listener == std::string_view::npos) return std::nullopt;
  const std::string_view call = line.substr(listener + 1, locator - listener - 1);
  if (!IsListenerCall(call)) return std::nullopt;
  return GatheredRow{line.substr(0, listener), call};
}

void DropBefore(std::unordered_map<SlotKey, LoggedSlot>& slots, std::int64_t start) {
  std::erase_if(slots, [start](const auto& entry) { return entry.second.utc < start; });
}

}  // namespace

ListenLogReader::ListenLogReader(int hours)
    : span_(std::int64_t{3600} * hours),
      // A window holds 360 slots a band an hour; past twice that, the
      // slots that have fallen out of it go.
      prunePast_(static_cast<std::size_t>(span_ / 10) * kBandCount * 2 + 4096) {}

std::variant<SkippedLines, NotALog> ListenLogReader::Read(std::istream& in) {
  std::streambuf& buffer = *in.rdbuf();
  std::string line;
  bool tooLong = false;
  if (!ReadLine(buffer, line, tooLong)) return NotALog{"it is empty"};
  std::string_view header = line;
  if (header.starts_with("\xef\xbb\xbf")) header.remove_prefix(3);  // a byte-order mark an editor left
  const bool gathered = !tooLong && IsGatheredHeader(header);
  if (tooLong || (!gathered && !IsListenLogHeader(header)))
    return NotALog{"its first line is not the header of a --listen or --gather log"};

  SkippedLines skipped;
  for (long number = 2; ReadLine(buffer, line, tooLong); ++number) {
    std::optional<ParsedRow> row;
    if (!tooLong && !gathered) row = ParseRow(line);
    if (!tooLong && gathered) {
      const auto split = SplitGatheredRow(line);
      if (split) row = ParseRow(split->row);
      if (row) {
        const auto listener = ListenerIndex(split->listener);
        if (listener) row->slot.listener = *listener;
        if (!listener) row.reset();
      }
    }
    if (!row) {
      if (line.empty() && !tooLong) continue;  // a blank line is no slot, and no fault either
      if (skipped.count++ == 0) skipped.first = number;
      continue;
    }
    const auto index = static_cast<std::size_t>(row->slot.beacon - 1);
    if (log_.calls[index].empty() || row->slot.utc >= callSeen_[index]) {
      log_.calls[index] = row->call;
      callSeen_[index] = row->slot.utc;
    }
    latest_ = std::max(latest_.value_or(row->slot.utc), row->slot.utc);
    slots_[KeyOf(row->slot)] = row->slot;
    if (slots_.size() > prunePast_) DropBefore(slots_, WindowEndAfter(*latest_) - span_);
  }
  return skipped;
}

std::optional<std::uint16_t> ListenLogReader::ListenerIndex(std::string_view call) {
  auto& names = log_.listeners;
  const auto found = std::find(names.begin() + 1, names.end(), call);
  if (found != names.end()) return static_cast<std::uint16_t>(found - names.begin());
  if (names.size() > kMostChartedListeners) return std::nullopt;
  names.emplace_back(call);
  return static_cast<std::uint16_t>(names.size() - 1);
}

ListenLog ListenLogReader::Finish() && {
  if (latest_) {
    log_.windowEnd = WindowEndAfter(*latest_);
    log_.windowStart = log_.windowEnd - span_;
    DropBefore(slots_, log_.windowStart);
  }
  log_.slots.reserve(slots_.size());
  for (const auto& entry : slots_) log_.slots.push_back(entry.second);
  std::sort(log_.slots.begin(), log_.slots.end(),
            [](const LoggedSlot& a, const LoggedSlot& b) { return KeyOf(a) < KeyOf(b); });
  return std::move(log_);
}

std::variant<ListenLog, NotALog> ReadListenLog(std::istream& in, int hours) {
  ListenLogReader reader(hours);
  auto read = reader.Read(in);
  if (auto* refused = std::get_if<NotALog>(&read)) return std::move(*refused);
  ListenLog log = std::move(reader).Finish();
  log.badLines = std::get<SkippedLines>(read).count;
  log.firstBadLine = std::get<SkippedLines>(read).first;
  return log;
}

}  // namespace velmaris
