// Feeds arbitrary messages from a broker to the reader of shared slots,
// as --gather gets them. The input is the topic, a newline, and the
// payload.
//
// Faults: a message taken that is over 4 KiB; a row of the gathered log
// made from it that holds anything but printable ASCII before its line
// end, a quotation mark, or other than the log's columns; a message taken
// that does not come back the same when written again and read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "share/slot_message.hpp"
#include "share/slot_sharing.hpp"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kPrefix = "velmaris";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string_view topic = input.substr(0, newline);
  const std::string_view payload = input.substr(newline + 1);
  const auto read = velmaris::DecodeSlotMessage(kPrefix, topic, payload);
  const auto* message = std::get_if<velmaris::SlotMessage>(&read);
  if (message == nullptr) return 0;
  Expect(payload.size() <= velmaris::kLongestSlotMessage);

  const std::string row = velmaris::GatheredLogRow(*message);
  Expect(row.ends_with("\r\n"));
  const std::string_view fields(row.data(), row.size() - 2);
  Expect(std::all_of(fields.begin(), fields.end(), [](char c) { return c >= ' ' && c <= '~' && c != '"'; }));
  const std::string header = velmaris::GatheredLogHeader();
  Expect(std::count(fields.begin(), fields.end(), ',') == std::count(header.begin(), header.end(), ','));

  const std::string again = velmaris::EncodeSlotMessage(*message);
  const auto reread = velmaris::DecodeSlotMessage(kPrefix, velmaris::SlotTopic(kPrefix, *message), again);
  const auto* second = std::get_if<velmaris::SlotMessage>(&reread);
  Expect(second != nullptr);
  Expect(velmaris::GatheredLogRow(*second) == row);
  return 0;
}
