#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace velmaris {

// How a beacon keys its ten seconds, as the two kinds of controller on the
// air send it. Times are in milliseconds from the call sign's first element.

// The dots and dashes of one character, as ".-"; none for a character
// that Morse code lacks.
std::optional<std::string_view> MorseOf(char character);

// One stretch of key-down.
struct KeyDown {
  double startMs = 0;
  double lengthMs = 0;
};

// The key-down runs of a call sign sent with elements of `elementMs`: one
// element between the elements of a letter, three between letters. A
// character without a code is left out.
std::vector<KeyDown> CallSignKeying(std::string_view callSign, double elementMs);

// The call sign's length in elements, from its first element to the end of
// its last.
int CallSignElements(std::string_view callSign);

enum class Controller {
  kOriginal,  // the 1995 controller
  kGps,       // the newer GPS-timed one
};

struct ControllerTiming {
  double elementMs;       // the call sign's dot
  double gapAfterCallMs;  // end of the call sign to the first dash's start
  double dashMs;          // each long dash's key-down
  double dashPeriodMs;    // one long dash's start to the next one's
};

// The nominal timing of a controller. The original sends 54-ms elements,
// seven of them after the call sign, and dashes of 1.000 s every 1.162 s;
// the GPS one about the same elements, its first dash 409 ms after the
// call sign's end (a letter space and a pause of about a quarter second),
// then dashes of about 1.0 s every 1.321 s.
ControllerTiming NominalTiming(Controller controller);

}  // namespace velmaris
