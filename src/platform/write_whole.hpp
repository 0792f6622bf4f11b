#pragma once

#include <string_view>

namespace velmaris {

// Writes all of `text` to `descriptor`, going on where a signal cut a
// write short: a record lands whole or not at all as far as the caller
// knows. 0 when written, else the errno value of the write that failed; a
// write that takes nothing and says nothing fails as EIO, where going on
// would spin.
int WriteWhole(int descriptor, std::string_view text);

}  // namespace velmaris
