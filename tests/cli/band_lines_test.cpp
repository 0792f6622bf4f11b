#include "cli/band_lines.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <deque>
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

  // `count` wake-ups, each `lateness` after the time asked for.
  void WakeLate(int count, std::int64_t lateness) {
    for (int i = 0; i < count; ++i) wakes.emplace_back([lateness](std::int64_t until) { return until + lateness; });
  }
  void WakeAt(std::int64_t nanos) {
    wakes.emplace_back([nanos](std::int64_t) { return nanos; });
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

TEST(BandLines, FollowWritesABlockAtOnceThenOneAtTheStartOfEverySlot) {
  const BeaconTable table = Table();
  FakeSystem system;
  system.clock = At(12, 4, 27, 300);
  system.WakeLate(3, 20 * kMilli);
  BandLinesIo io = system.Io();
  std::vector<std::optional<Band>> tunings;
  std::ostringstream err;
  EXPECT_EQ(
      FollowBandLines(Options(Mode::kFollow), table, io, err, [&](std::optional<Band> b) { tunings.push_back(b); }),
      kExitNormal);
  EXPECT_EQ(system.sleptUntil, (std::vector<std::int64_t>{At(12, 4, 30), At(12, 4, 40), At(12, 4, 50), At(12, 5, 0)}));
  ASSERT_EQ(system.writes.size(), 4u);
  EXPECT_EQ(system.writes[0], NowBlock(table, TimespecOf(At(12, 4, 27, 300)), {}));
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(
        system.writes[i],
        NowBlock(table, TimespecOf(At(12, 4, 20) + static_cast<std::int64_t>(i) * 10 * kSecond + 20 * kMilli), {}));
    EXPECT_NE(system.writes[i].find(" 10 s left\n"), std::string::npos) << system.writes[i];
  }
  EXPECT_EQ(tunings, (std::vector<std::optional<Band>>(4, std::nullopt))) << "all bands: nothing to tune";
  EXPECT_EQ(err.str(), "");
}

TEST(BandLines, FollowOneBandTunesToItEverySlotOnOrOffTheAir) {
  const BeaconTable table = Table();
  FakeSystem system;
  system.clock = At(0, 0, 5);
  system.WakeLate(1, 1 * kMilli);
  BandLinesIo io = system.Io();
  std::vector<std::optional<Band>> tunings;
  std::ostringstream err;
  FollowBandLines(Options(Mode::kFollow, 2), table, io, err, [&](std::optional<Band> b) { tunings.push_back(b); });
  EXPECT_EQ(system.writes,
            (std::vector<std::string>{"00:00:05 UTC\n18.110 YV5B     off the air                         5 s left\n",
                                      "00:00:10 UTC\n18.110 4U1UN    United Nations (New York) 4U1UN    10 s left\n"}));
  EXPECT_EQ(tunings, (std::vector<std::optional<Band>>{2, 2}));
}

// VE8AT, beacon 2, has slots 1 to 5 of the cycle, bands 1 to 5; the list
// marks it inactive on band 2. It sleeps through the other beacons' slots.
TEST(BandLines, FollowOneBeaconUpTheBandsAtItsSlotsOnly) {
  const BeaconTable table = Table();
  FakeSystem system;
  system.clock = At(0, 0, 15);
  system.WakeLate(5, 20 * kMilli);
  BandLinesIo io = system.Io();
  std::vector<std::optional<Band>> tunings;
  std::ostringstream err;
  EXPECT_EQ(FollowBandLines(Options(Mode::kFollow, {}, "ve8AT"), table, io, err,
                            [&](std::optional<Band> b) { tunings.push_back(b); }),
            kExitNormal);
  EXPECT_EQ(system.writes, (std::vector<std::string>{
                               "00:00:15 UTC 14.100 VE8AT    Canada VE8AT                        5 s left\n",
                               "00:00:20 UTC 18.110 VE8AT    off the air                        10 s left\n",
                               "00:00:30 UTC 21.150 VE8AT    Canada VE8AT                       10 s left\n",
                               "00:00:40 UTC 24.930 VE8AT    Canada VE8AT                       10 s left\n",
                               "00:00:50 UTC 28.200 VE8AT    Canada VE8AT                       10 s left\n",
                               "00:03:10 UTC 14.100 VE8AT    Canada VE8AT                       10 s left\n",
                           }));
  EXPECT_EQ(system.sleptUntil, (std::vector<std::int64_t>{At(0, 0, 20), At(0, 0, 30), At(0, 0, 40), At(0, 0, 50),
                                                          At(0, 3, 10), At(0, 3, 20)}));
  EXPECT_EQ(tunings, (std::vector<std::optional<Band>>{1, std::nullopt, 3, 4, 5, 1}))
      << "off the air on band 2: the rig stays where it is";
}

TEST(BandLines, FollowABeaconOutsideItsSlotsWritesNothingUntilItsTurn) {
  const BeaconTable table = Table();
  FakeSystem system;
  system.clock = At(0, 0, 0, 500);
  BandLinesIo io = system.Io();
  std::ostringstream err;
  FollowBandLines(Options(Mode::kFollow, {}, "4X6TU"), table, io, err);  // beacon 13: slots 12 to 16
  EXPECT_EQ(system.writes, std::vector<std::string>{});
  EXPECT_EQ(system.sleptUntil, std::vector<std::int64_t>{At(0, 2, 0)});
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

// The block written is always for the slot the clock shows on waking: a
// wake-up that comes early writes nothing and sleeps to the same time, a
// clock moved on is followed to its new slot, and a clock moved back into
// an earlier slot writes that slot again, as it is the one on the air.
TEST(BandLines, FollowWritesForTheSlotTheClockShowsOnWaking) {
  const BeaconTable table = Table();
  FakeSystem system;
  system.clock = At(12, 4, 27, 300);
  system.WakeAt(At(12, 4, 29, 700));  // early
  system.WakeAt(At(12, 4, 30, 20));   // on time
  system.WakeAt(At(12, 5, 5, 500));   // the clock moved on by 25 s
  system.WakeAt(At(12, 5, 9));        // early, in the slot just written
  system.WakeAt(At(12, 4, 58));       // the clock moved back
  BandLinesIo io = system.Io();
  std::ostringstream err;
  FollowBandLines(Options(Mode::kFollow, 1), table, io, err);
  EXPECT_EQ(system.sleptUntil, (std::vector<std::int64_t>{At(12, 4, 30), At(12, 4, 30), At(12, 4, 40), At(12, 5, 10),
                                                          At(12, 5, 10), At(12, 5, 0)}));
  std::vector<std::string> timeLines;
  for (const std::string& block : system.writes) timeLines.push_back(block.substr(0, block.find('\n')));
  EXPECT_EQ(timeLines, (std::vector<std::string>{"12:04:27 UTC", "12:04:30 UTC", "12:05:05 UTC", "12:04:58 UTC"}));
  ASSERT_EQ(system.writes.size(), 4u);
  EXPECT_NE(system.writes[2].find(" 5 s left\n"), std::string::npos) << system.writes[2];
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
