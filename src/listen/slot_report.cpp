#include "listen/slot_report.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "base/utc_text.hpp"
#include "data/bands.hpp"

namespace velmaris {

namespace {

constexpr std::size_t kCallSignWidth = 8;

// One decimal, rounded half away from zero; never "-0.0".
std::string Decibels(double value, bool sign) {
  double rounded = std::round(value * 10.0) / 10.0;
  if (rounded == 0.0) rounded = 0.0;
  char text[32];
  (void)std::snprintf(text, sizeof text, sign ? "%+.1f" : "%.1f", rounded);
  return text;
}

std::string Whole(double value) {
  const long long rounded = std::llround(value);
  return std::to_string(rounded);
}

}  // namespace

std::string LogHeader() { return std::string(ListenLogHeader()) + "\r\n"; }

std::string ReportLine(const SlotReport& report) {
  std::string line = UtcTimeOfDayText(report.startNanos);
  line += ' ';
  line += FrequencyOfBand(report.band).name;
  line += ' ';
  const std::string& call = report.callSign.empty() ? std::string("-") : report.callSign;
  line += call;
  if (call.size() < kCallSignWidth) line.append(kCallSignWidth - call.size(), ' ');
  line += ' ';
  const SlotHearing& heard = report.hearing;
  if (!report.measured) {
    line += "not measured";
  } else if (!heard.heard) {
    line += "not heard";
  } else {
    line += "heard " + std::to_string(heard.dashes) + (heard.dashes == 1 ? " dash" : " dashes") + ", SNR";
    for (const auto& snr : heard.dashSnrDb) line += ' ' + (snr ? Decibels(*snr, true) : std::string("-"));
    line += " dB";
    if (heard.pitchHz) line += ", pitch " + Whole(*heard.pitchHz) + " Hz";
    if (heard.delayMs) line += ", delay " + Whole(*heard.delayMs) + " ms";
    if (!report.listedOn) line += ", listed off the air";
  }
  return line + '\n';
}

LogFields LogFieldsOf(const SlotReport& report) {
  LogFields row;
  row[LogColumn::kUtc] = UtcInstantText(report.startNanos);
  row[LogColumn::kBand] = FrequencyOfBand(report.band).name;
  row[LogColumn::kCall] = report.callSign;
  row[LogColumn::kListed] = report.listedOn ? "on" : "off";
  if (!report.measured) return row;
  const SlotHearing& heard = report.hearing;
  row[LogColumn::kHeard] = heard.heard ? "yes" : "no";
  row[LogColumn::kDashes] = std::to_string(heard.heard ? heard.dashes : 0);
  if (!heard.heard) return row;
  constexpr std::array kSnrColumns = {LogColumn::kSnr100W, LogColumn::kSnr10W, LogColumn::kSnr1W, LogColumn::kSnr100mW};
  static_assert(kSnrColumns.size() == kDashCount);
  for (std::size_t i = 0; i < kSnrColumns.size(); ++i) {
    if (const auto& snr = heard.dashSnrDb[i]) row[kSnrColumns[i]] = Decibels(*snr, false);
  }
  if (heard.pitchHz) row[LogColumn::kPitchHz] = Whole(*heard.pitchHz);
  if (heard.delayMs) row[LogColumn::kDelayMs] = Whole(*heard.delayMs);
  if (report.path) row[LogColumn::kPath] = PathVerdictName(*report.path);
  return row;
}

std::string LogRow(const SlotReport& report) { return ListenLogRecord(LogFieldsOf(report)); }

}  // namespace velmaris
