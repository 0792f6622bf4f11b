#pragma once

#include <functional>
#include <ostream>
#include <string_view>

namespace velmaris {

// The one loop that writes a text whole: all of `text` to `descriptor`,
// going on where a signal cut a write short, so that a record lands whole
// or not at all as far as the caller knows. 0 when written, else the
// errno value of the write that failed; a write that takes nothing and
// says nothing fails as EIO, where going on would spin. `stopped`, when
// given, is asked before each write: once it holds (an ending signal came),
// the loop gives up with EINTR, whatever is left unwritten.
int WriteWhole(int descriptor, std::string_view text, const std::function<bool()>& stopped = {});

// Whether standard output can be written at all, as every plain-text
// mode asks before it starts: false after the line on `err`,
// "velmaris: standard output: REASON" (a closed descriptor).
bool StandardOutputIsOpen(std::ostream& err);

}  // namespace velmaris
