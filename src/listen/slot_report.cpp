#include "listen/slot_report.hpp"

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

// A field of the log as RFC 4180 wants it: quoted when it holds a comma,
// a quotation mark or a line end, its quotation marks doubled.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::string_view LogHeader() {
  return "utc,band,call,listed,heard,dashes,snr_100w,snr_10w,snr_1w,snr_100mw,pitch_hz,delay_ms\r\n";
}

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

std::string LogRow(const SlotReport& report) {
  std::string row = UtcInstantText(report.startNanos);
  row += ',';
  row += FrequencyOfBand(report.band).name;
  row += ',' + CsvField(report.callSign);
  row += report.listedOn ? ",on" : ",off";
  const SlotHearing& heard = report.hearing;
  if (!report.measured) return row + ",,,,,,,,\r\n";
  row += heard.heard ? ",yes," : ",no,";
  row += std::to_string(heard.heard ? heard.dashes : 0);
  for (const auto& snr : heard.dashSnrDb) row += ',' + (heard.heard && snr ? Decibels(*snr, false) : std::string());
  row += ',' + (heard.heard && heard.pitchHz ? Whole(*heard.pitchHz) : std::string());
  row += ',' + (heard.heard && heard.delayMs ? Whole(*heard.delayMs) : std::string());
  return row + "\r\n";
}

}  // namespace velmaris
