#include "share/slot_sharing.hpp"

#include <algorithm>
#include <cmath>

#include "base/csv.hpp"
#include "base/utc_text.hpp"
#include "data/bands.hpp"
#include "version.hpp"

namespace velmaris {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kGatheredColumns = ",listener,locator";

std::string WithoutLineEnd(std::string_view line) {
  if (line.ends_with(kLineEnd)) line.remove_suffix(kLineEnd.size());
  return std::string(line);
}

std::optional<double> Tenths(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return std::round(*value * 10.0) / 10.0;
}

std::optional<double> Whole(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return static_cast<double>(std::llround(*value));
}

}  // namespace

SlotMessage MessageOfReport(const SlotReport& report, std::string_view listener, std::string_view locator) {
  SlotMessage message;
  message.startNanos = report.startNanos;
  message.band = report.band;
  message.beacon = report.callSign;
  message.listedOn = report.listedOn;
  message.measured = report.measured;
  const SlotHearing& heard = report.hearing;
  message.heard = report.measured && heard.heard;
  if (message.heard) {
    message.dashes = heard.dashes;
    for (std::size_t index = 0; index < message.snrDb.size(); ++index)
      message.snrDb[index] = Tenths(heard.dashSnrDb[index]);
    message.pitchHz = Whole(heard.pitchHz);
    message.delayMs = Whole(heard.delayMs);
    message.path = report.path;
  }
  message.listener = std::string(listener);
  message.locator = std::string(locator);
  message.software = SoftwareName();
  return message;
}

SlotReport ReportOfMessage(const SlotMessage& message) {
  SlotReport report;
  report.startNanos = message.startNanos;
  report.band = message.band;
  report.callSign = message.beacon;
  report.listedOn = message.listedOn;
  report.measured = message.measured;
  report.hearing.heard = message.heard;
  report.hearing.dashes = message.dashes;
  for (std::size_t index = 0; index < message.snrDb.size(); ++index)
    report.hearing.dashSnrDb[index] = message.snrDb[index];
  report.hearing.pitchHz = message.pitchHz;
  report.hearing.delayMs = message.delayMs;
  report.path = message.path;
  return report;
}

std::string GatheredLogHeader() { return std::string(ListenLogHeader()) + std::string(kGatheredColumns) + "\r\n"; }

// The call sign and locator were checked on the way in: they hold no
// comma, quote or line end, and need no quoting.
std::string GatheredLogRow(const SlotMessage& message) {
  return WithoutLineEnd(LogRow(ReportOfMessage(message))) + "," + message.listener + "," + message.locator + "\r\n";
}

std::optional<GatheredKey> GatheredKeyOf(std::string_view line) {
  const auto fields = SplitCsvRecord(line);
  if (!fields || fields->size() != kLogColumnCount + 2) return std::nullopt;
  const auto start = ParseUtcInstant((*fields)[static_cast<std::size_t>(LogColumn::kUtc)]);
  const std::string& bandName = (*fields)[static_cast<std::size_t>(LogColumn::kBand)];
  const auto band = std::find_if(kBandFrequencies.begin(), kBandFrequencies.end(),
                                 [&bandName](const BandFrequency& frequency) { return frequency.name == bandName; });
  if (!start || band == kBandFrequencies.end()) return std::nullopt;
  return GatheredKey{(*fields)[kLogColumnCount], *start, static_cast<Band>(band - kBandFrequencies.begin() + 1)};
}

std::string SoftwareName() { return "velmaris " + std::string(kVersion); }

}  // namespace velmaris
