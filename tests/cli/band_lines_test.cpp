#include "cli/band_lines.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/exit_status.hpp"
#include "time_zone.hpp"

namespace velmaris {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMilli = 1'000'000;
// 2026-07-14 00:00:00 UTC.
constexpr std::int64_t kJuly14 = std::int64_t{1'783'987'200} * kSecond;

constexpr std::int64_t At(int hour, int minute, int second, std::int64_t millis = 0) {
  return kJuly14 + ((hour * 60 + minute) * 60 + second) * kSecond + millis * kMilli;
}

timespec TimespecOf(std::int64_t nanos) {
  const std::int64_t seconds = nanos >= 0 ? nanos / kSecond : -((-nanos + kSecond - 1) / kSecond);
  return timespec{static_cast<time_t>(seconds), static_cast<long>(nanos - seconds * kSecond)};
}

std::int64_t NanosOf(const timespec& time) { return static_cast<std::int64_t>(time.tv_sec) * kSecond + time.tv_nsec; }

BeaconRecord Full(std::string text) {
  text.resize(40, ' ');
  return {text};
}

// The sample list with the cases that matter: VE8AT inactive on band 2,
// CS3B with an upper-case "Y" on band 5, YV5B inactive everywhere, beacon
// 5 a record of two flags and nothing else, beacon 8 a short record with
// a CP850 byte and an escape sequence in it.
BeaconTable Table() {
  BeaconTable table;
  table.records = {Full("yyyyy United Nations (New York) 4U1UN"),
                   Full("ynyyy Canada VE8AT"),
                   Full("yyyyy USA W6WX"),
                   Full("yyyyy Hawaii KH6RS"),
                   {"yy"},
                   Full("yyyyy Australia VK6RBP"),
                   Full("yyyyy Japan JA2IGY"),
                   {"yyyyy Qu\x82"
                    "bec \x1b[31mVE2X"},
                   Full("yyyyy Hong Kong VR2B"),
                   Full("yyyyy Sri Lanka 4S7B"),
                   Full("yyyyy South Africa ZS6DN"),
                   Full("yyyyy Kenya 5Z4B"),
                   Full("yyyyy Israel 4X6TU"),
                   Full("yyyyy Finland OH2B"),
                   Full("yyyyY Madeira CS3B"),
                   Full("yyyyy Argentina LU4AA"),
                   Full("yyyyy Peru OA4B"),
                   Full("nnnnn Venezuela YV5B")};
  table.dataVersion = "test list";
  return table;
}

// A clock that moves only when the program sleeps, and records what it
// asks for. Each sleep wakes at the next of `wakes` (the time asked for
// plus a lateness, or any time at all); when none is left, the sleep is
// ended as by SIGTERM.
struct FakeSystem {
  std::int64_t clock = 0;
  std::deque<std::function<std::int64_t(std::int64_t until)>> wakes;
  std::vector<std::int64_t> sleptUntil;
  std::vector<std::string> writes;
  std::deque<int> writeErrors;  // the result of each write, 0 when none is left
  BandLinesIo::Wake last = BandLinesIo::Wake::kEnd;

  BandLinesIo Io() {
    return {[this] { return TimespecOf(clock); },
            [this](const timespec& until) {
              sleptUntil.push_back(NanosOf(until));
              if (wakes.empty()) return last;
              clock = wakes.front()(NanosOf(until));
              wakes.pop_front();
              return BandLinesIo::Wake::kClock;
            },
            [this](std::string_view block) {
              writes.emplace_back(block);
              if (writeErrors.empty()) return 0;
              const int error = writeErrors.front();
              writeErrors.pop_front();
              return error;
            }};
  }
};

CommandLine Options(Mode mode, std::optional<int> band = {}, std::optional<std::string> beacon = {}) {
  CommandLine options;
  options.mode = mode;
  options.band = band;
  options.beacon = std::move(beacon);
  return options;
}

// --- The lines for a moment -----------------------------------------------------

// The beacons each band carries come from the published timetable, not
// from the schedule code: slot 0 carries 1, 18, 17, 16, 15 on bands 1 to
// 5, slot 17 18, 17, 16, 15, 14, and so on.
TEST(BandLines, TheLinesOfAMomentAtSlotAndCycleEdges) {
  const struct {
    const char* name;
    std::int64_t moment;
    std::optional<int> band;
    const char* block;
  } kCases[] = {
      {"midnight UTC, the cycle's first slot",
       At(0, 0, 0),
       {},
       "00:00:00 UTC\n"
       "14.100 4U1UN    United Nations (New York) 4U1UN    10 s left\n"
       "18.110 YV5B     off the air                        10 s left\n"
       "21.150 OA4B     Peru OA4B                          10 s left\n"
       "24.930 LU4AA    Argentina LU4AA                    10 s left\n"
       "28.200 CS3B     off the air                        10 s left\n"},
      {"0.05 s before midnight, the cycle's last slot",
       At(0, 0, 0) - 50 * kMilli,
       {},
       "23:59:59 UTC\n"
       "14.100 YV5B     off the air                         1 s left\n"
       "18.110 OA4B     Peru OA4B                           1 s left\n"
       "21.150 LU4AA    Argentina LU4AA                     1 s left\n"
       "24.930 CS3B     Madeira CS3B                        1 s left\n"
       "28.200 OH2B     Finland OH2B                        1 s left\n"},
      {"0.05 s before a slot begins",
       At(12, 4, 9, 950),
       {},
       "12:04:09 UTC\n"
       "14.100 JA2IGY   Japan JA2IGY                        1 s left\n"
       "18.110 VK6RBP   Australia VK6RBP                    1 s left\n"
       "21.150 -        off the air                         1 s left\n"
       "24.930 KH6RS    Hawaii KH6RS                        1 s left\n"
       "28.200 W6WX     USA W6WX                            1 s left\n"},
      {"the same slot just begun",
       At(12, 4, 10),
       {},
       "12:04:10 UTC\n"
       "14.100 \\x1b[31mVE2X yyyyy Qu\\x82bec \\x1b[31mVE2X       10 s left\n"
       "18.110 JA2IGY   Japan JA2IGY                       10 s left\n"
       "21.150 VK6RBP   Australia VK6RBP                   10 s left\n"
       "24.930 -        off the air                        10 s left\n"
       "28.200 KH6RS    Hawaii KH6RS                       10 s left\n"},
      {"a record of two flags, shown whole", At(12, 3, 40, 500), 1,
       "12:03:40 UTC\n"
       "14.100 -        yy                                 10 s left\n"},
      {"12:04:27 on 21.150: beacon 7, 3 s left", At(12, 4, 27), 3,
       "12:04:27 UTC\n"
       "21.150 JA2IGY   Japan JA2IGY                        3 s left\n"},
      {"hh:59:55 on 28.200: beacon 14", At(12, 59, 55), 5,
       "12:59:55 UTC\n"
       "28.200 OH2B     Finland OH2B                        5 s left\n"},
      {"before 1970, the cycle's last slot", -5 * kSecond, 1,
       "23:59:55 UTC\n"
       "14.100 YV5B     off the air                         5 s left\n"},
  };
  const BeaconTable table = Table();
  for (const auto& c : kCases) {
    EXPECT_EQ(NowBlock(table, TimespecOf(c.moment), c.band), c.block) << c.name;

    FakeSystem system;
    system.clock = c.moment;
    BandLinesIo io = system.Io();
    std::ostringstream err;
    EXPECT_EQ(ShowBandLines(Options(Mode::kNow, c.band), table, io, err), kExitNormal) << c.name;
    EXPECT_EQ(system.writes, std::vector<std::string>{c.block}) << c.name << ": one write, the whole block";
    EXPECT_EQ(err.str(), "") << c.name;
  }
}

// The local zone plays no part, not even one whose offset is no whole
// multiple of three minutes: the beacons keep UTC.
TEST(BandLines, TheZoneDoesNotMoveTheLines) {
  const BeaconTable table = Table();
  testing::TimeZoneScope zone;
  testing::TimeZoneScope::Use("UTC0");
  const std::string utc = NowBlock(table, TimespecOf(At(12, 4, 27)), {});
  testing::TimeZoneScope::Use("ODD+3:17");
  EXPECT_EQ(NowBlock(table, TimespecOf(At(12, 4, 27)), {}), utc);
}

TEST(BandLines, TheCallSignIsTheLastWordBehindTheFlags) {
  const struct {
    const char* record;
    const char* callSign;
  } kCases[] = {
      {"yyyyy United Nations (New York) 4U1UN   ", "4U1UN"},
      {"yyyyy Kenya 5Z4B", "5Z4B"},
      {"yyyyy", ""},
      {"yyyyy       ", ""},
      {"", ""},
      {"yyyyy Qu\x82"
       "bec VE2\x7f",
       "VE2\\x7f"},
  };
  for (const auto& c : kCases) EXPECT_EQ(CallSignOf(BeaconRecord{c.record}), c.callSign) << c.record;
}

// --- Following ---------------------------------------------------------------------

// The block written is always for the slot the clock shows on waking: a
// wake-up that comes early writes nothing and sleeps to the same time, a
// clock moved on is followed to its new slot, and a clock moved back into
// an earlier slot writes that slot again, as it is the one on the air. A
// beacon followed is written, and the rig tuned, at its own slots only:
// VE8AT, beacon 2, has slots 1 to 5 of the cycle, bands 1 to 5, and the
// list marks it inactive on band 2, where the rig stays where it is.
TEST(BandLines, FollowWritesTheSlotTheClockShowsOnWakingAndTunesToIt) {
  const BeaconTable table = Table();
  using Wake = std::function<std::int64_t(std::int64_t until)>;
  const auto late = [](int count, std::int64_t lateness) {
    return std::vector<Wake>(static_cast<std::size_t>(count),
                             [lateness](std::int64_t until) { return until + lateness; });
  };
  const auto at = [](std::initializer_list<std::int64_t> moments) {
    std::vector<Wake> wakes;
    for (const std::int64_t moment : moments) wakes.emplace_back([moment](std::int64_t) { return moment; });
    return wakes;
  };
  const auto blocks = [&](std::optional<int> band, std::initializer_list<std::int64_t> moments) {
    std::vector<std::string> written;
    for (const std::int64_t moment : moments) written.push_back(NowBlock(table, TimespecOf(moment), band));
    return written;
  };
  const std::optional<Band> none;
  const struct {
    const char* name;
    CommandLine options;
    std::int64_t start;
    std::vector<Wake> wakes;
    std::vector<std::int64_t> sleptUntil;
    std::vector<std::string> writes;
    std::vector<std::optional<Band>> tunings;
  } kCases[] = {
      {"every band: a block at once, then one at the start of every slot",
       Options(Mode::kFollow),
       At(12, 4, 27, 300),
       late(3, 20 * kMilli),
       {At(12, 4, 30), At(12, 4, 40), At(12, 4, 50), At(12, 5, 0)},
       blocks({}, {At(12, 4, 27, 300), At(12, 4, 30, 20), At(12, 4, 40, 20), At(12, 4, 50, 20)}),
       {none, none, none, none}},
      {"one band: tuned to it every slot, on or off the air",
       Options(Mode::kFollow, 2),
       At(0, 0, 5),
       late(1, 1 * kMilli),
       {At(0, 0, 10), At(0, 0, 20)},
       {"00:00:05 UTC\n18.110 YV5B     off the air                         5 s left\n",
        "00:00:10 UTC\n18.110 4U1UN    United Nations (New York) 4U1UN    10 s left\n"},
       {2, 2}},
      {"one beacon: up the bands at its slots only",
       Options(Mode::kFollow, {}, "ve8AT"),
       At(0, 0, 15),
       late(5, 20 * kMilli),
       {At(0, 0, 20), At(0, 0, 30), At(0, 0, 40), At(0, 0, 50), At(0, 3, 10), At(0, 3, 20)},
       {"00:00:15 UTC 14.100 VE8AT    Canada VE8AT                        5 s left\n",
        "00:00:20 UTC 18.110 VE8AT    off the air                        10 s left\n",
        "00:00:30 UTC 21.150 VE8AT    Canada VE8AT                       10 s left\n",
        "00:00:40 UTC 24.930 VE8AT    Canada VE8AT                       10 s left\n",
        "00:00:50 UTC 28.200 VE8AT    Canada VE8AT                       10 s left\n",
        "00:03:10 UTC 14.100 VE8AT    Canada VE8AT                       10 s left\n"},
       {1, none, 3, 4, 5, 1}},
      {"early, on time, moved on, early again, moved back",
       Options(Mode::kFollow, 1),
       At(12, 4, 27, 300),
       at({At(12, 4, 29, 700), At(12, 4, 30, 20), At(12, 5, 5, 500), At(12, 5, 9), At(12, 4, 58)}),
       {At(12, 4, 30), At(12, 4, 30), At(12, 4, 40), At(12, 5, 10), At(12, 5, 10), At(12, 5, 0)},
       blocks(1, {At(12, 4, 27, 300), At(12, 4, 30, 20), At(12, 5, 5, 500), At(12, 4, 58)}),
       {1, 1, 1, 1}},
  };
  for (const auto& c : kCases) {
    FakeSystem system;
    system.clock = c.start;
    system.wakes.assign(c.wakes.begin(), c.wakes.end());
    BandLinesIo io = system.Io();
    std::vector<std::optional<Band>> tunings;
    std::ostringstream err;
    EXPECT_EQ(FollowBandLines(c.options, table, io, err, [&](std::optional<Band> b) { tunings.push_back(b); }),
              kExitNormal)
        << c.name;
    EXPECT_EQ(system.sleptUntil, c.sleptUntil) << c.name;
    EXPECT_EQ(system.writes, c.writes) << c.name;
    EXPECT_EQ(tunings, c.tunings) << c.name;
    EXPECT_EQ(err.str(), "") << c.name;
  }
}

// Started outside the beacon's slots, it says at once when and where the
// beacon comes, then sleeps to that slot; the longest wait is the 2 min
// 10 s from just after a beacon's last slot to its first. Its next slot
// after a gap is always on 14.100, the first band of its run.
TEST(BandLines, FollowABeaconOutsideItsSlotsSaysFirstWhenItComesNext) {
  const BeaconTable table = Table();
  const struct {
    const char* beacon;
    std::int64_t start;
    std::string line;
    std::int64_t next;
  } kCases[] = {
      {"4X6TU", At(0, 0, 0, 500), "00:00:00 UTC 4X6TU next on 14.100 at 00:02:00 UTC, in 2 min 0 s\n", At(0, 2, 0)},
      {"ve8at", At(0, 1, 0), "00:01:00 UTC VE8AT next on 14.100 at 00:03:10 UTC, in 2 min 10 s\n", At(0, 3, 10)},
      {"VR2B", At(23, 59, 59, 999), "23:59:59 UTC VR2B next on 14.100 at 00:01:20 UTC, in 1 min 21 s\n", At(24, 1, 20)},
      {"OA4B", At(0, 2, 35), "00:02:35 UTC OA4B next on 14.100 at 00:02:40 UTC, in 0 min 5 s\n", At(0, 2, 40)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.beacon);
    FakeSystem system;
    system.clock = c.start;
    BandLinesIo io = system.Io();
    std::ostringstream err;
    FollowBandLines(Options(Mode::kFollow, {}, c.beacon), table, io, err);
    EXPECT_EQ(system.writes, std::vector<std::string>{c.line});
    EXPECT_EQ(system.sleptUntil, std::vector<std::int64_t>{c.next});
    EXPECT_EQ(err.str(), "");
  }
}

TEST(BandLines, AnUnknownBeaconIsAUsageErrorNamingTheKnownOnes) {
  const BeaconTable table = Table();
  FakeSystem system;
  system.clock = At(0, 0, 0);
  BandLinesIo io = system.Io();
  std::ostringstream err;
  EXPECT_EQ(FollowBandLines(Options(Mode::kFollow, {},
                                    "NO\x1b"
                                    "CALL"),
                            table, io, err),
            kExitUsage);
  EXPECT_EQ(
      err.str(),
      "velmaris: --beacon: \"NO\\x1bCALL\" is not in the beacon list; it has 4U1UN, VE8AT, W6WX, KH6RS, "
      "VK6RBP, JA2IGY, \\x1b[31mVE2X, VR2B, 4S7B, ZS6DN, 5Z4B, 4X6TU, OH2B, CS3B, LU4AA, OA4B, YV5B; try velmaris "
      "--help\n");
  EXPECT_TRUE(system.writes.empty());
  EXPECT_TRUE(system.sleptUntil.empty());
}

TEST(BandLines, AReaderGoneEndsQuietlyAndOtherWriteFailuresSayWhy) {
  const BeaconTable table = Table();
  const struct {
    const char* name;
    Mode mode;
    int writeError;
    BandLinesIo::Wake wake;
    int status;
    const char* err;
  } kCases[] = {
      {"--now, a closed pipe", Mode::kNow, EPIPE, BandLinesIo::Wake::kEnd, kExitNormal, ""},
      {"--now, a full disk", Mode::kNow, ENOSPC, BandLinesIo::Wake::kEnd, kExitFailure,
       "velmaris: standard output: No space left on device\n"},
      {"--follow, a closed pipe", Mode::kFollow, EPIPE, BandLinesIo::Wake::kEnd, kExitNormal, ""},
      {"--follow, an input/output error", Mode::kFollow, EIO, BandLinesIo::Wake::kEnd, kExitFailure,
       "velmaris: standard output: Input/output error\n"},
      {"--follow, the reader gone while it sleeps", Mode::kFollow, 0, BandLinesIo::Wake::kOutputGone, kExitNormal, ""},
  };
  for (const auto& c : kCases) {
    FakeSystem system;
    system.clock = At(12, 0, 0);
    system.writeErrors = {c.writeError};
    system.last = c.wake;
    BandLinesIo io = system.Io();
    std::ostringstream err;
    const int status = c.mode == Mode::kNow ? ShowBandLines(Options(c.mode), table, io, err)
                                            : FollowBandLines(Options(c.mode), table, io, err);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
    EXPECT_EQ(system.writes.size(), 1u) << c.name;
    EXPECT_EQ(system.sleptUntil.size(), c.writeError == 0 ? 1u : 0u) << c.name << ": a failed write ends at once";
  }
}

}  // namespace
}  // namespace velmaris
