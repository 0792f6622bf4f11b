#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmaris {

// The --listen log's columns: the one description that its writer and
// every reader of it go by. A column is added here, in the order the
// header shows it, with its name below; the writer fills it and a reader
// finds it by its name in the enum.
enum class LogColumn : std::uint8_t {
  kUtc,      // the slot's start, 2026-12-25T14:03:10Z
  kBand,     // 14.100
  kCall,     // the call sign the list gives the slot's beacon
  kListed,   // on, off: the list's flag for the beacon on the band
  kHeard,    // yes, no; empty when not measured
  kDashes,   // 0 to 4
  kSnr100W,  // the dashes' SNR in dB, one decimal, empty when not heard
  kSnr10W,
  kSnr1W,
  kSnr100mW,
  kPitchHz,  // whole hertz
  kDelayMs,  // whole milliseconds
  kPath,     // short, long, undecided: which way round the Earth; empty when not told
  kCount,
};

inline constexpr std::size_t kLogColumnCount = static_cast<std::size_t>(LogColumn::kCount);

inline constexpr std::array<std::string_view, kLogColumnCount> kLogColumnNames = {
    "utc",     "band",   "call",      "listed",   "heard",    "dashes", "snr_100w",
    "snr_10w", "snr_1w", "snr_100mw", "pitch_hz", "delay_ms", "path",
};

// Logs written before the path column end at delay_ms; their header and
// rows read as those of today with the path empty.
inline constexpr std::size_t kLogColumnsBeforePath = static_cast<std::size_t>(LogColumn::kPath);

// One row's fields, in the columns' order.
class LogFields {
 public:
  std::string& operator[](LogColumn column) { return fields_[static_cast<std::size_t>(column)]; }
  const std::string& operator[](LogColumn column) const { return fields_[static_cast<std::size_t>(column)]; }
  const std::array<std::string, kLogColumnCount>& All() const { return fields_; }

 private:
  std::array<std::string, kLogColumnCount> fields_;
};

// The first line of every log, without its line end.
std::string_view ListenLogHeader();

// Whether `line` is the header of a log: today's, or one from before the
// path column.
bool IsListenLogHeader(std::string_view line);

// A row as the log holds it, with its line end ("\r\n", as RFC 4180 has
// it).
std::string ListenLogRecord(const LogFields& fields);

// The fields of one line of a log (without its line end); none when it is
// no CSV record or has other than the log's columns (or those of an older
// log, without the path).
std::optional<LogFields> ReadListenLogRecord(std::string_view line);

}  // namespace velmaris
