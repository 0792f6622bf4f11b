// Feeds arbitrary bytes, after the header of a --listen log, to the map's
// reading of logs (the chart's reader, then each beacon's best by each way
// round) and draws the map, centred on one of a few listeners: the poles,
// a beacon's own place, a beacon's antipode. Every way drawn is of a band
// 1 to 5 with a finite SNR; the map is plain printable ASCII and line ends,
// with as many tags opened as closed.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "chart/chart_log.hpp"
#include "listen/listen_log.hpp"
#include "map/map_of_log.hpp"
#include "map/map_svg.hpp"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

constexpr std::array<const char*, 6> kListeners = {"JO62qm", "RR99xx", "AA00aa", "IN80", "FN30as", "re78TW"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte chooses the window, the listener, and whether the
  // header comes first; the second whether one band is asked for.
  const int hours = size > 0 ? 1 + data[0] % 48 : 24;
  const bool headed = size == 0 || data[0] < 0xf0;
  const std::string locator = kListeners[size > 0 ? data[0] % kListeners.size() : 0];
  const std::optional<int> band = size > 1 && data[1] % 7 < 5 ? std::optional<int>(1 + data[1] % 7) : std::nullopt;
  std::string text = headed ? std::string(velmaris::ListenLogHeader()) + "\n" : std::string();
  text += bytes.substr(size > 0 ? 1 : 0);
  std::istringstream in(text);
  const auto read = velmaris::ReadListenLog(in, hours);
  if (std::holds_alternative<velmaris::NotALog>(read)) return 0;
  const auto& log = std::get<velmaris::ListenLog>(read);
  if (log.slots.empty()) return 0;
  const auto picture = velmaris::MapOfLog(log, *velmaris::LocatorCentre(locator), locator, band);
  Expect(!picture.bands.empty() && picture.bands.size() <= 5);
  for (const auto& paths : picture.bands) {
    Expect(paths.band >= 1 && paths.band <= 5);
    for (const auto& ways : paths.ways) {
      for (const auto& way : ways) Expect(!way.heard || std::isfinite(way.bestSnrDb));
    }
  }
  std::ostringstream out;
  velmaris::WriteMapSvg(picture, out);
  const std::string map = out.str();
  long opened = 0, closed = 0;
  for (std::size_t i = 0; i < map.size(); ++i) {
    const auto byte = static_cast<unsigned char>(map[i]);
    Expect(byte == '\n' || (byte >= 0x20 && byte < 0x7f));
    if (map[i] == '<' && i + 1 < map.size()) {
      if (map[i + 1] == '/') {
        ++closed;
      } else if (map[i + 1] != '?') {
        ++opened;
      }
    }
    if (map[i] == '/' && i + 1 < map.size() && map[i + 1] == '>') ++closed;
  }
  Expect(opened == closed);
  return 0;
}
