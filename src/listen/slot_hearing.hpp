#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "data/utc_timetable.hpp"

namespace velmaris {

// A beacon's ten seconds: its call sign in Morse, then four long dashes
// at 100 W, 10 W, 1 W and 0.1 W, each 10 dB below the one before.
inline constexpr int kDashCount = 4;

// Where the call sign's first element is looked for, in seconds from the
// slot's start: by default from a little before it (a clock ahead, or a
// lead-in) to a second after it. A clock being checked may be seconds
// off: a wider window finds it, given the lead-in to hold it.
struct CallWindow {
  double earliestS = -0.45;
  double latestS = 1.0;
};

// One slot's audio: mono samples from -1 to 1. `slotStart` is the index
// of the sample at the slot's start (a whole ten seconds of UTC); those
// before it are lead-in from the slot before, so that a beacon heard
// early still shows. At least kSlotSeconds of samples follow it.
struct SlotAudio {
  std::span<const float> samples;
  int rateHz = 8000;
  std::size_t slotStart = 0;
  CallWindow window{};
};

// What the audio of one slot says of the beacon the timetable puts there.
struct SlotHearing {
  bool heard = false;
  // The dashes heard, counted from the 100-W one up to the first that was
  // not: 0 to 4, and the SNR of each of those (dB, noise in 2500 Hz).
  int dashes = 0;
  std::array<std::optional<double>, kDashCount> dashSnrDb{};
  std::optional<double> pitchHz;  // the tone's pitch, when heard
  std::optional<double> delayMs;  // slot start to the call sign's first element, when heard
};

// Hears one slot for `callSign`: a pure function of the samples and
// where the slot starts in them. It looks for the call sign's first
// element in the audio's window, at any pitch from 250 to 1350 Hz, in
// either controller's timing, and counts the beacon heard when its own
// pattern (call sign and dashes) explains the tone by a clear margin
// better than noise, a carrier, other keying or any other beacon's call
// sign would. The noise is the slot's own, where the key is up, up to
// 9.9 s after the call sign's start.
SlotHearing HearSlot(const SlotAudio& audio, std::string_view callSign);

}  // namespace velmaris
