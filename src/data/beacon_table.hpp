#pragma once

#include <array>
#include <string>

namespace velmaris {

inline constexpr int kBeaconCount = 18;
inline constexpr std::size_t kRecordLength = 40;

// One beacon entry of the data file: 0 to 40 single-byte characters.
// Positions 1-5 are the flags for bands 1-5 ("y" is on), position 6 a
// blank, positions 7-40 call sign and country. Never trimmed or checked.
struct BeaconRecord {
  std::string text;
};

// Everything the data file provides: record n belongs to beacon n of the
// schedule (records[0] is beacon 1). Loaded once, read-only afterwards.
struct BeaconTable {
  std::array<BeaconRecord, kBeaconCount> records;
  std::string dataVersion;

  const BeaconRecord& Beacon(int number) const { return records[static_cast<std::size_t>(number - 1)]; }
};

}  // namespace velmaris
