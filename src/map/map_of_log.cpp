#include "map/map_of_log.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "chart/chart_svg.hpp"
#include "data/beacon_locations.hpp"
#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"
#include "data/utc_timetable.hpp"
#include "listen/air_clock.hpp"

namespace velmaris {
namespace {

// The clock's offset in each cycle of the log (by the cycle's start), read
// from its own strong beacons as the listener reads it. The latency is
// not known here, and need not be: the offset takes it up, and the delay
// less the offset is the path's time all the same.
std::map<std::int64_t, double> OffsetsOfCycles(const ListenLog& log, GeoPoint listener) {
  AirClock clock(listener, 0.0);
  std::map<std::int64_t, double> offsets;
  const auto note = [&offsets](const std::optional<ClockReading>& reading) {
    if (reading) offsets[reading->cycleEndUtc - kCycleSeconds] = reading->estimate.offsetMs;
  };
  for (const auto& slot : log.slots) {
    SlotHearing hearing;
    if (slot.state == SlotState::kHeard) {
      hearing.heard = true;
      if (slot.hasSnr) hearing.dashSnrDb[0] = slot.snr100W;
      if (slot.delayMs) hearing.delayMs = *slot.delayMs;
    }
    note(clock.Add(slot.utc, slot.beacon, hearing));
  }
  note(clock.Finish());
  return offsets;
}

// The way a slot came: as the log tells it, or else as its delay tells by
// its cycle's offset; the short way where neither can.
PathVerdict WayOf(const LoggedSlot& slot, GeoPoint listener, const std::map<std::int64_t, double>& offsets) {
  if (slot.path) return *slot.path;
  const auto offset = offsets.find(CycleStartOfSecond(slot.utc));
  if (!slot.delayMs || offset == offsets.end()) return PathVerdict::kShort;
  return JudgePath(listener, BeaconLocation(slot.beacon), *slot.delayMs, offset->second, 0.0);
}

}  // namespace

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
  const auto offsets = OffsetsOfCycles(log, listener);
  for (const auto& slot : log.slots) {
    const auto map = mapOfBand[static_cast<std::size_t>(slot.band - 1)];
    if (!map || slot.state != SlotState::kHeard) continue;
    // A slot heard without its 100-W dash stands at the scale's foot, as
    // on the chart.
    const double snr = slot.hasSnr ? static_cast<double>(slot.snr100W) : kChartLowestDb;
    const auto way = static_cast<std::size_t>(WayOf(slot, listener, offsets));
    HeardWay& heard = picture.bands[*map].ways[static_cast<std::size_t>(slot.beacon - 1)][way];
    heard.bestSnrDb = heard.heard ? std::max(heard.bestSnrDb, snr) : snr;
    heard.heard = true;
  }
  return picture;
}

}  // namespace velmaris
