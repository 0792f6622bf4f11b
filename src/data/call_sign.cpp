#include "data/call_sign.hpp"

#include <string_view>

#include "base/printable.hpp"
#include "data/ncdxf_beacons.hpp"

namespace velmaris {

std::string CallSignOf(const BeaconRecord& record) {
  const std::string_view text = record.text;
  return PrintableAscii(CallSignOf(text.size() > 6 ? text.substr(6) : std::string_view{}));
}

}  // namespace velmaris
