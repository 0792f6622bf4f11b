// Stand-in until the detector lands: hears nothing.
#include "listen/slot_hearing.hpp"

namespace velmaris {

SlotHearing HearSlot(const SlotAudio&, std::string_view) { return {}; }

}  // namespace velmaris
