// Feeds arbitrary bytes, after the header of a --listen log, to the
// chart's reader of logs and draws what it took. Every slot taken is of a
// band 1 to 5 and a beacon 1 to 18, within the window; no more lines are
// skipped than the input holds; and the chart is plain printable ASCII and
// line ends, with as many tags opened as closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "chart/chart_log.hpp"
#include "chart/chart_svg.hpp"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte chooses the window, and whether the header comes first.
  const int hours = size > 0 ? 1 + data[0] % 48 : 24;
  const bool headed = size == 0 || data[0] < 0xf0;
  std::string text = headed ? std::string(velmaris::ListenLogHeader()) + "\n" : std::string();
  text += bytes.substr(size > 0 ? 1 : 0);
  std::istringstream in(text);
  const auto read = velmaris::ReadListenLog(in, hours);
  if (std::holds_alternative<velmaris::NotALog>(read)) return 0;
  const auto& log = std::get<velmaris::ListenLog>(read);
  long lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  Expect(log.badLines >= 0 && log.badLines < lines);
  for (const auto& slot : log.slots) {
    Expect(slot.band >= 1 && slot.band <= 5 && slot.beacon >= 1 && slot.beacon <= 18);
    Expect(slot.utc >= log.windowStart && slot.utc < log.windowEnd);
  }
  if (log.slots.empty()) return 0;
  std::ostringstream out;
  velmaris::WriteChartSvg(log, out);
  const std::string chart = out.str();
  long opened = 0, closed = 0;
  for (std::size_t i = 0; i < chart.size(); ++i) {
    const auto byte = static_cast<unsigned char>(chart[i]);
    Expect(byte == '\n' || (byte >= 0x20 && byte < 0x7f));
    if (chart[i] == '<' && i + 1 < chart.size()) {
      if (chart[i + 1] == '/') {
        ++closed;
      } else if (chart[i + 1] != '?') {
        ++opened;
      }
    }
    if (chart[i] == '/' && i + 1 < chart.size() && chart[i + 1] == '>') ++closed;
  }
  Expect(opened == closed);
  return 0;
}
