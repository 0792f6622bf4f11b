#include "cli/fault_guard.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/exit_status.hpp"

namespace velmaris {
namespace {

TEST(FaultGuard, AnExceptionNoModeHandlesEndsWithStatus70AndOneLine) {
  const struct {
    const char* name;
    std::function<int()> mode;
    std::string line;
  } cases[] = {
      {"memory run out", []() -> int { throw std::bad_alloc(); }, "velmaris: internal error: std::bad_alloc\n"},
      {"a string past its size", []() -> int { throw std::length_error("basic_string::_M_create"); },
       "velmaris: internal error: basic_string::_M_create\n"},
      {"words that could drive the terminal", []() -> int { throw std::runtime_error("bad\x1b[2Jthing"); },
       "velmaris: internal error: bad\\x1b[2Jthing\n"},
      {"no std::exception at all", []() -> int { throw 42; },
       "velmaris: internal error: an exception of no known type\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(RunCatchingFaults(c.mode, err), kExitInternalError) << c.name;
    EXPECT_EQ(err.str(), c.line) << c.name;
  }
}

TEST(FaultGuard, AModeThatEndsKeepsItsStatusAndSaysNothing) {
  for (const int status : {kExitNormal, kExitUsage, kExitNoInput}) {
    std::ostringstream err;
    EXPECT_EQ(RunCatchingFaults([status] { return status; }, err), status);
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
}  // namespace velmaris
