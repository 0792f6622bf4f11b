#pragma once

namespace velmaris {

// The receiver the program tunes, seen from the machine: a band number
// goes in, and nothing comes back. Whatever stands behind it (a rig
// control daemon, nothing) does its work from a watched source, so that
// a tuning never waits and never raises.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // Band 1 (14.100 MHz) to 5 (28.200 MHz); any other number is ignored.
  virtual void TuneToBand(int band) noexcept = 0;
};

}  // namespace velmaris
