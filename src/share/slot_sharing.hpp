#pragma once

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

// The version of the program that publishes, as messages name it.
std::string SoftwareName();

}  // namespace velmaris
