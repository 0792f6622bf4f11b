#include "cli/clock_report.hpp"

#include <gtest/gtest.h>
#include <sys/timex.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

namespace velmaris {
namespace {

constexpr const char* kAdvice =
    "Advice: start or check the time service (chrony, systemd-timesyncd), or pull the display into step with the + "
    "and - keys";
constexpr const char* kGood = "Verdict: good enough for beacon timing";
constexpr const char* kHeld = "Right to set the system clock (CAP_SYS_TIME): held";
constexpr const char* kNotHeld = "Right to set the system clock (CAP_SYS_TIME): not held";

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const auto& line : lines) {
    if (line == wanted) return true;
  }
  return false;
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& line : lines) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

// Each row is a reading of the kernel's clock discipline and whether the
// right was held; the report's status and the lines that matter for it.
// The boundaries are those of the rule: synchronised below 16 s of
// maximum error whatever STA_UNSYNC says, good enough up to 500 ms.
TEST(ClockReport, GivesTheVerdictOfEachKernelState) {
  const struct {
    const char* what;
    KernelClockReading kernel;
    bool held;
    int status;
    std::vector<std::string> lines;  // each present exactly
  } cases[] = {
      {"a time service keeps the clock",
       {TIME_OK, 0, STA_PLL | STA_NANO, 12'500, 250},
       true,
       0,
       {"Synchronised: yes (the kernel's maximum error is below 16 s)", "Estimated error: 0.250 ms",
        "Maximum error: 12.500 ms (an upper bound: the clock is off by no more)", "Leap second: none announced",
        "Kernel state: TIME_OK (status: STA_PLL STA_NANO)", kHeld,
        "  + and - in the beacon monitor and the set-clock dialog set the system clock.", kGood}},
      {"chrony without rtcsync leaves STA_UNSYNC set, and the kernel answers TIME_ERROR",
       {TIME_ERROR, 0, STA_PLL | STA_UNSYNC, 30'000, 1'000},
       false,
       0,
       {"Synchronised: yes (the kernel's maximum error is below 16 s; STA_UNSYNC is",
        "Kernel state: TIME_ERROR (status: STA_PLL STA_UNSYNC)", kNotHeld,
        "  + and - in the beacon monitor and the set-clock dialog keep the program's",
        "  own offset for the run; the system clock stays as it is.", kGood}},
      {"no time service: the kernel's ceiling",
       {TIME_ERROR, 0, STA_UNSYNC, 16'000'000, 16'000'000},
       false,
       1,
       {"Synchronised: no (the kernel's maximum error has reached 16 s)", "Estimated error: 16000.000 ms",
        "Maximum error: 16000.000 ms (the kernel's ceiling: the true error is unknown)",
        "Verdict: not good enough for beacon timing: the clock is not synchronised", kAdvice}},
      {"STA_UNSYNC clear does not make a clock at the ceiling synchronised",
       {TIME_OK, 0, STA_PLL, 16'000'000, 10'000},
       true,
       1,
       {"Synchronised: no (the kernel's maximum error has reached 16 s)",
        "Verdict: not good enough for beacon timing: the clock is not synchronised", kAdvice}},
      {"just below the ceiling: synchronised, but far too uncertain",
       {TIME_OK, 0, STA_PLL, 15'999'999, 10'000},
       true,
       1,
       {"Synchronised: yes (the kernel's maximum error is below 16 s)",
        "Maximum error: 15999.999 ms (an upper "
        "bound: the clock is off by no more)",
        "Verdict: not good enough for beacon timing: the maximum error is above 500 ms", kAdvice}},
      {"exactly 500 ms is still good enough",
       {TIME_OK, 0, STA_PLL, 500'000, 400'000},
       false,
       0,
       {"Maximum error: 500.000 ms (an upper bound: the clock is off by no more)", kGood}},
      {"a microsecond more is not",
       {TIME_OK, 0, STA_PLL, 500'001, 400'000},
       false,
       1,
       {"Verdict: not good enough for beacon timing: the maximum error is above 500 ms", kAdvice}},
      {"a leap second to insert is announced",
       {TIME_INS, 0, STA_PLL | STA_INS, 2'000, 100},
       true,
       0,
       {"Leap second: announced: one second is inserted at the end of this UTC day", "  (23:59:60)",
        "Kernel state: TIME_INS (status: STA_PLL STA_INS)", kGood}},
      {"a leap second to leave out is announced",
       {TIME_DEL, 0, STA_PLL | STA_DEL, 2'000, 100},
       true,
       0,
       {"Leap second: announced: one second is left out at the end of this UTC day", "  (23:59:59 is skipped)",
        "Kernel state: TIME_DEL (status: STA_PLL STA_DEL)"}},
      {"the leap second is being inserted",
       {TIME_OOP, 0, STA_PLL | STA_INS, 2'000, 100},
       true,
       0,
       {"Leap second: being inserted now (23:59:60 UTC)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream out, err;
    EXPECT_EQ(RunClockReport(c.kernel, c.held, out, err), c.status);
    EXPECT_EQ(err.str(), "");
    const auto lines = LinesOf(out.str());
    for (const auto& wanted : c.lines)
      EXPECT_TRUE(HasLine(lines, wanted)) << "no line \"" << wanted << "\" in\n" << out.str();
    // One verdict, and advice exactly when it is not good.
    EXPECT_TRUE(HasLineStarting(lines, "Verdict: ")) << out.str();
    EXPECT_EQ(HasLineStarting(lines, "Advice: "), c.status != 0) << out.str();
    EXPECT_EQ(HasLine(lines, kHeld), c.held) << out.str();
    EXPECT_EQ(HasLine(lines, kNotHeld), !c.held) << out.str();
    for (const char byte : out.str()) {
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << "byte " << static_cast<int>(byte);
    }
  }
}

TEST(ClockReport, AReadingThatFailedSaysWhyOnStandardError) {
  KernelClockReading kernel;
  kernel.state = -1;
  kernel.error = EPERM;
  std::ostringstream out, err;
  EXPECT_EQ(RunClockReport(kernel, true, out, err), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "velmaris: cannot read the kernel's clock state: adjtimex: Operation not permitted\n");
}

// A good clock is no success when the report did not reach its reader;
// the line that says why is left to the end of the run, as for every mode.
TEST(ClockReport, AnOutputThatCannotBeWrittenFails) {
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(RunClockReport({TIME_OK, 0, STA_PLL, 1'000, 100}, false, out, err), 1);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace velmaris
