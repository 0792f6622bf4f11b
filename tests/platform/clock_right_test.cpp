#include "platform/clock_right.hpp"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "platform/wall_clock.hpp"
#include "time_zone.hpp"

namespace velmaris {
namespace {

// --- Where the right is raised ------------------------------------------
// A fake control and a fake system clock that write into one log, so the
// order of raising, setting and lowering shows. The real clock is never
// touched.

struct Log {
  std::vector<std::string> events;
};

class RecordingClockRight final : public ClockRight {
 public:
  explicit RecordingClockRight(Log& log) : log_(log) {}
  void Raise() override { log_.events.emplace_back("raise"); }
  void Lower() override {
    log_.events.emplace_back("lower");
    if (lowerFails) throw FatalFailure{kClockRightRefused, "the right to set the clock", "cannot be lowered again"};
  }
  bool lowerFails = false;

 private:
  Log& log_;
};

class RaisedAroundTheSettingTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TimeZoneScope::Use("UTC0"); }

  // A clock at 2024-03-10 12:00:00 UTC whose setting answers `answer`
  // (0, or the errno value) and is logged.
  WallClock ClockAnswering(int answer) {
    return WallClock(
        [] {
          return timespec{1'710'072'000, 0};
        },
        WithClockRightRaised(right_, [this, answer](const timespec&) {
          log_.events.emplace_back("set");
          return answer;
        }));
  }

  Log log_;
  RecordingClockRight right_{log_};

 private:
  testing::TimeZoneScope zone_;
};

TEST_F(RaisedAroundTheSettingTest, RaisesOnlyAroundTheOneSettingAndLowersWhateverItsAnswer) {
  const struct {
    const char* what;
    int answer;
    bool fails;  // the setting raises FatalFailure
  } cases[] = {
      {"the system takes the time", 0, false},
      {"the system refuses for lack of the right", EPERM, false},
      {"the system refuses the time itself", EINVAL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_.events.clear();
    WallClock clock = ClockAnswering(c.answer);
    (void)clock.RoundedSecondOfDay();
    EXPECT_TRUE(log_.events.empty()) << "reading the clock raised the right";
    if (c.fails) {
      EXPECT_THROW(clock.SetTimeOfDay(12 * 3600 + 5), FatalFailure);
    } else {
      clock.SetTimeOfDay(12 * 3600 + 5);
    }
    EXPECT_EQ(log_.events, (std::vector<std::string>{"raise", "set", "lower"}));
    (void)clock.RoundedSecondOfDay();
    EXPECT_EQ(log_.events.size(), 3U) << "reading after the setting raised the right";
  }
}

// Refused for lack of the right, the clock keeps its own offset; a later
// setting asks the system again, and raises the right around that alone,
// never around the reading of the clock on its own offset.
TEST_F(RaisedAroundTheSettingTest, TheOwnOffsetIsReadWithNothingRaised) {
  WallClock clock = ClockAnswering(EPERM);
  clock.SetTimeOfDay(12 * 3600 + 5);
  log_.events.clear();
  EXPECT_EQ(clock.RoundedSecondOfDay(), 12 * 3600 + 5);
  EXPECT_TRUE(log_.events.empty());
  clock.SetTimeOfDay(12 * 3600 + 6);
  EXPECT_EQ(clock.RoundedSecondOfDay(), 12 * 3600 + 6);
  EXPECT_EQ(log_.events, (std::vector<std::string>{"raise", "set", "lower"}));
}

TEST_F(RaisedAroundTheSettingTest, ARightThatCannotBeLoweredEndsTheSetting) {
  right_.lowerFails = true;
  WallClock clock = ClockAnswering(0);
  try {
    clock.SetTimeOfDay(12 * 3600 + 5);
    FAIL() << "the setting went on with the right raised";
  } catch (const FatalFailure& failure) {
    EXPECT_EQ(failure.reason, "cannot be lowered again");
  }
  EXPECT_EQ(log_.events, (std::vector<std::string>{"raise", "set", "lower"}));
}

// --- This process's own sets -----------------------------------------------
// Read back from /proc, not through the calls under test. As root (as the
// tests run in CI) the process holds the right, and the whole path runs
// for real; no clock is set on the way. Without it every step must be a
// no-op that never fails.

struct SetsHolding {
  bool effective = false, permitted = false, inheritable = false, ambient = false;
};

SetsHolding ReadOwnSets() {
  std::ifstream status("/proc/thread-self/status");
  SetsHolding holding;
  for (std::string name, value; status >> name >> value;) {
    bool* field = name == "CapEff:"   ? &holding.effective
                  : name == "CapPrm:" ? &holding.permitted
                  : name == "CapInh:" ? &holding.inheritable
                  : name == "CapAmb:" ? &holding.ambient
                                      : nullptr;
    if (field != nullptr) *field = ((std::stoull(value, nullptr, 16) >> CAP_SYS_TIME) & 1U) != 0;
  }
  return holding;
}

// Puts the right into the inheritable and ambient sets too, as a caller
// such as `setpriv --inh-caps +sys_time --ambient-caps +sys_time` would
// hand it on, so that the test sees both emptied.
void MakeInheritableAndAmbient() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct words[_LINUX_CAPABILITY_U32S_3]{};
  ASSERT_EQ(syscall(SYS_capget, &header, static_cast<__user_cap_data_struct*>(words)), 0);
  words[CAP_SYS_TIME / 32].inheritable |= 1U << (CAP_SYS_TIME % 32);
  ASSERT_EQ(syscall(SYS_capset, &header, static_cast<__user_cap_data_struct*>(words)), 0);
  ASSERT_EQ(prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_TIME, 0, 0), 0);
  const SetsHolding holding = ReadOwnSets();
  ASSERT_TRUE(holding.inheritable && holding.ambient);
}

TEST(ProcessClockRight, KeepsTheRightOnlyPermittedRaisesItToSetAndGivesItUpForGood) {
  const SetsHolding atStart = ReadOwnSets();
  if (!atStart.permitted) {
    ProcessClockRight right;
    EXPECT_EQ(right.KeepOnlyPermitted(), std::nullopt);
    EXPECT_NO_THROW(right.Raise());
    EXPECT_NO_THROW(right.Lower());
    EXPECT_FALSE(HoldsClockRight());
    EXPECT_EQ(GiveUpClockRight(), std::nullopt);
    const SetsHolding after = ReadOwnSets();
    EXPECT_FALSE(after.effective || after.permitted || after.inheritable || after.ambient);
    GTEST_SKIP() << "without the right only the no-op path ran; as root the whole path runs";
  }
  MakeInheritableAndAmbient();
  ProcessClockRight right;
  ASSERT_EQ(right.KeepOnlyPermitted(), std::nullopt);
  SetsHolding now = ReadOwnSets();
  EXPECT_TRUE(now.permitted);
  EXPECT_FALSE(now.effective);
  EXPECT_FALSE(now.inheritable);
  EXPECT_FALSE(now.ambient);
  EXPECT_TRUE(HoldsClockRight());

  right.Raise();
  EXPECT_TRUE(ReadOwnSets().effective);
  right.Lower();
  now = ReadOwnSets();
  EXPECT_FALSE(now.effective);
  EXPECT_TRUE(now.permitted);

  EXPECT_EQ(GiveUpClockRight(), std::nullopt);
  now = ReadOwnSets();
  EXPECT_FALSE(now.effective || now.permitted || now.inheritable || now.ambient);
  EXPECT_FALSE(HoldsClockRight());
  EXPECT_EQ(GiveUpClockRight(), std::nullopt) << "giving up what is not held must not fail";

  // The right given up, the system refuses to raise it again: the
  // setting must end with the system's reason, not go on without it.
  try {
    right.Raise();
    FAIL() << "raising a right no longer permitted went unnoticed";
  } catch (const FatalFailure& failure) {
    EXPECT_EQ(failure.code, kClockRightRefused);
    EXPECT_EQ(failure.reason, "cannot be raised: capset: Operation not permitted");
  }
  EXPECT_FALSE(ReadOwnSets().effective);
}

}  // namespace
}  // namespace velmaris
