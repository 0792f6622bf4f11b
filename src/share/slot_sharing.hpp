#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "listen/slot_report.hpp"
#include "share/slot_message.hpp"

namespace velmaris {

// The slot a listener heard as the message it shares: the figures as the
// log holds them (SNR to a tenth of a dB, the pitch and the delay whole),
// so that a gathered row is the listener's own row.
SlotMessage MessageOfReport(const SlotReport& report, std::string_view listener, std::string_view locator);

// What a gathered message says, as the listener's own report.
SlotReport ReportOfMessage(const SlotMessage& message);

// The gathered log: a row of the listening log with the listener's call
// sign and locator after its last column, and the header likewise.
std::string GatheredLogHeader();
std::string GatheredLogRow(const SlotMessage& message);

// The key of a row of the gathered log (its listener, start and band),
// so that a gatherer started again writes no slot twice: none for a line
// that is no such row.
struct GatheredKey {
  std::string listener;
  std::int64_t startNanos = 0;
  Band band = 1;
};
std::optional<GatheredKey> GatheredKeyOf(std::string_view line);

// The version of the program that publishes, as messages name it.
std::string SoftwareName();

}  // namespace velmaris
