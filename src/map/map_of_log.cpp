#include "map/map_of_log.hpp"

#include <algorithm>
#include <array>

#include "chart/chart_svg.hpp"
#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"

namespace velmaris {

MapPicture MapOfLog(const ListenLog& log, GeoPoint listener, const std::string& locator, std::optional<int> band) {
  MapPicture picture;
  picture.listener = listener;
  picture.locator = locator;
  picture.windowStart = log.windowStart;
  picture.windowEnd = log.windowEnd;
  for (std::size_t i = 0; i < kBeaconCount; ++i) {
    picture.calls[i] = log.calls[i].empty() ? std::string(kNcdxfCallSigns[i]) : log.calls[i];
  }
  std::array<bool, kBandCount> held{};
  for (const auto& slot : log.slots) held[static_cast<std::size_t>(slot.band - 1)] = true;
  if (band) {
    held = {};
    held[static_cast<std::size_t>(*band - 1)] = true;
  }
  std::array<std::optional<std::size_t>, kBandCount> mapOfBand{};
  for (int b = 1; b <= kBandCount; ++b) {
    if (!held[static_cast<std::size_t>(b - 1)]) continue;
    mapOfBand[static_cast<std::size_t>(b - 1)] = picture.bands.size();
    picture.bands.push_back(BandPaths{b, {}});
  }
  for (const auto& slot : log.slots) {
    const auto map = mapOfBand[static_cast<std::size_t>(slot.band - 1)];
    if (!map || slot.state != SlotState::kHeard) continue;
    // A slot heard without its 100-W dash stands at the scale's foot, as
    // on the chart; one without a verdict counts as the short path.
    const double snr = slot.hasSnr ? static_cast<double>(slot.snr100W) : kChartLowestDb;
    const auto way = static_cast<std::size_t>(slot.path.value_or(PathVerdict::kShort));
    HeardWay& heard = picture.bands[*map].ways[static_cast<std::size_t>(slot.beacon - 1)][way];
    heard.bestSnrDb = heard.heard ? std::max(heard.bestSnrDb, snr) : snr;
    heard.heard = true;
  }
  return picture;
}

}  // namespace velmaris
