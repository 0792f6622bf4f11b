#include "screen_base/beacon_label.hpp"

namespace velmaris {

std::string LabelText(const BeaconRecord& record) {
  const std::string& text = record.text;
  return text.size() <= kLabelLength ? text : text.substr(text.size() - kLabelLength);
}

}  // namespace velmaris
