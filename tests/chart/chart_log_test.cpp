#include "chart/chart_log.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace velmaris {
namespace {

const std::string kHeader = std::string(ListenLogHeader()) + "\n";
// 2026-12-25 14:03:00 UTC starts a cycle: slot 0, 4U1UN on 14.100.
constexpr const char* kHeard = "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,12.5,2.4,-7.5,,702,41\n";

std::variant<ListenLog, NotALog> Read(const std::string& text, int hours = 24) {
  std::istringstream in(text);
  return ReadListenLog(in, hours);
}

ListenLog ReadLog(const std::string& text, int hours = 24) {
  auto read = Read(text, hours);
  EXPECT_TRUE(std::holds_alternative<ListenLog>(read)) << text;
  return std::holds_alternative<ListenLog>(read) ? std::get<ListenLog>(read) : ListenLog{};
}

TEST(ChartLog, NoLogWithoutItsHeader) {
  for (const std::string& text :
       {std::string(), std::string("\n"), std::string(kHeard), std::string("utc,band,call\n") + kHeard,
        std::string("<html>\n"), std::string(ListenLogHeader()) + ",extra\n" + kHeard}) {
    EXPECT_TRUE(std::holds_alternative<NotALog>(Read(text))) << text;
  }
  // The header as an editor may leave it: a byte-order mark, CR LF.
  EXPECT_EQ(ReadLog("\xef\xbb\xbf" + std::string(ListenLogHeader()) + "\r\n" + kHeard).slots.size(), 1u);
}

// A gathered log (--gather): each listener's slots apart, the same slot
// of two listeners two slots; a row whose listener is no call sign is no
// slot.
TEST(ChartLog, AGatheredLogKeepsEachListenersSlotsApart) {
  const std::string header = std::string(ListenLogHeader()) + ",listener,locator\r\n";
  const std::string row = "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,12.5,2.4,-7.5,,702,41,short";
  const auto log = ReadLog(header + row + ",N0CALL,FN30as\r\n" + row + ",VE3/N0CALL,JO62\r\n" + row +
                           ",N0CALL,FN30as\r\n" + row + ",\"N0,CALL\",FN30\r\n" + row +
                           ",N0\x1b"
                           "CALL,FN30\r\n");
  ASSERT_EQ(log.listeners, (std::vector<std::string>{"", "N0CALL", "VE3/N0CALL"}));
  ASSERT_EQ(log.slots.size(), 2u);
  EXPECT_EQ(log.slots[0].listener + log.slots[1].listener, 3);
  EXPECT_EQ(log.badLines, 2);
  // A log of its own holds no listener's name; its rows with two columns
  // more are no slots of it.
  const auto own = ReadLog(kHeader + row + "\n" + row + ",N0CALL,FN30as\n");
  EXPECT_EQ(own.listeners, (std::vector<std::string>{""}));
  EXPECT_EQ(own.slots.size(), 1u);
  EXPECT_EQ(own.badLines, 1);
}

TEST(ChartLog, ASlotByTheTimetableAndItsState) {
  const auto log = ReadLog(kHeader + kHeard +
                           // slot 1 of the cycle: 4U1UN on 18.110, VE8AT on 14.100
                           "2026-12-25T14:03:10Z,18.110,4U1UN,on,no,0,,,,,,\r\n"
                           "2026-12-25T14:03:10Z,14.100,VE8AT,on,,,,,,,,\n"
                           // heard by its call sign, without its 100-W dash
                           "2026-12-25T14:03:20Z,14.100,W6WX,off,yes,0,,,,,655,30\n"
                           // quoted, as RFC 4180 allows
                           "\"2026-12-25T14:05:50Z\",\"28.200\",\"OH2B\",on,yes,1,\"-3.0\",,,,800,12\n");
  ASSERT_EQ(log.slots.size(), 5u);
  const struct {
    int band, beacon;
    SlotState state;
    bool hasSnr;
    float snr;
  } expected[] = {{1, 1, SlotState::kHeard, true, 12.5f},
                  {1, 2, SlotState::kNotMeasured, false, 0},
                  {2, 1, SlotState::kNotHeard, false, 0},
                  {1, 3, SlotState::kHeard, false, 0},
                  {5, 14, SlotState::kHeard, true, -3.0f}};
  for (std::size_t i = 0; i < log.slots.size(); ++i) {
    EXPECT_EQ(log.slots[i].band, expected[i].band) << i;
    EXPECT_EQ(log.slots[i].beacon, expected[i].beacon) << i;
    EXPECT_EQ(log.slots[i].state, expected[i].state) << i;
    EXPECT_EQ(log.slots[i].hasSnr, expected[i].hasSnr) << i;
    if (expected[i].hasSnr) {
      EXPECT_FLOAT_EQ(log.slots[i].snr100W, expected[i].snr) << i;
    }
  }
  EXPECT_EQ(log.calls[0], "4U1UN");
  EXPECT_EQ(log.calls[13], "OH2B");
  EXPECT_EQ(log.badLines, 0);
}

// The path column, last: read where it is, and a log written before it
// (its header and rows one column short) read as well, also mixed, as a
// log appended to by both.
TEST(ChartLog, ThePathColumnOrALogFromBeforeIt) {
  const std::string older = "utc,band,call,listed,heard,dashes,snr_100w,snr_10w,snr_1w,snr_100mw,pitch_hz,delay_ms\n";
  const std::string rows =
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,12.5,,,,702,41\n"
      "2026-12-25T14:03:10Z,14.100,VE8AT,on,yes,3,12.5,,,,702,41,short\n"
      "2026-12-25T14:03:20Z,14.100,W6WX,on,yes,3,12.5,,,,702,160,long\n"
      "2026-12-25T14:03:30Z,14.100,KH6RS,on,yes,3,12.5,,,,702,70,undecided\n"
      "2026-12-25T14:03:40Z,14.100,ZL6B,on,yes,3,12.5,,,,702,41,\n"
      "2026-12-25T14:03:50Z,14.100,VK6RBP,on,no,0,,,,,,,\n";
  const std::optional<PathVerdict> expected[] = {
      std::nullopt, PathVerdict::kShort, PathVerdict::kLong, PathVerdict::kUndecided, std::nullopt, std::nullopt};
  for (const std::string& header : {kHeader, older}) {
    const auto log = ReadLog(header + rows);
    EXPECT_EQ(log.badLines, 0) << header;
    ASSERT_EQ(log.slots.size(), std::size(expected)) << header;
    for (std::size_t i = 0; i < log.slots.size(); ++i) EXPECT_EQ(log.slots[i].path, expected[i]) << i;
  }
}

TEST(ChartLog, BadLinesAreSkippedAndCounted) {
  const std::string bad[] = {
      "2026-12-25T14:03:05Z,14.100,4U1UN,on,yes,3,12.5,,,,702,41",  // not on a slot's start
      "2026-12-25T25:03:00Z,14.100,4U1UN,on,yes,3,12.5,,,,702,41",  // no such hour
      "2026-02-30T14:03:00Z,14.100,4U1UN,on,yes,3,12.5,,,,702,41",  // no such day
      "2026-12-25 14:03:00,14.100,4U1UN,on,yes,3,12.5,,,,702,41",   // another form of time
      "2026-12-25T14:03:00Z,14.000,4U1UN,on,yes,3,12.5,,,,702,41",  // no beacon band
      "2026-12-25T14:03:00Z,14.100,<b>,on,yes,3,12.5,,,,702,41",    // no call sign
      "2026-12-25T14:03:00Z,14.100,4U1UN,maybe,yes,3,12.5,,,,702,41",
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,perhaps,3,12.5,,,,702,41",
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,5,12.5,,,,702,41",  // five dashes
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,1e9,,,,702,41",   // no decimal number
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,NaN,,,,702,41",
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,12.,,,,702,41",
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,12.5,,,,702",              // a column short
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,12.5,,,,702,41,,",         // one too many
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,12.5,,,,702,41,sideways",  // no way round
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,12.5,,,,702,41,Long",
      "2026-12-25T14:03:00Z,14.100,4U1UN,on,no,0,,,,,,,long",         // a way round of a beacon not heard
      "\"2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,12.5,,,,702,41",  // a quotation never closed
      "2026-12-25T14:03:00Z,14.100,4U\"1UN,on,yes,3,12.5,,,,702,41",
      std::string(100000, 'x'),  // far too long to be a slot
      std::string("2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,3,12.5,,,,702,41") + std::string(1, '\0'),
      "\x1b[2J\x07",
  };
  std::string text = kHeader;
  for (const auto& line : bad) text += line + "\n";
  text += std::string("\n") + kHeard;
  const auto log = ReadLog(text);
  EXPECT_EQ(log.badLines, static_cast<long>(std::size(bad)));
  EXPECT_EQ(log.firstBadLine, 2);
  ASSERT_EQ(log.slots.size(), 1u);  // the good line after them all, and the blank one no fault
  EXPECT_FLOAT_EQ(log.slots[0].snr100W, 12.5f);
}

TEST(ChartLog, TheWindowEndsWithTheLastCycleLoggedAndASlotLoggedTwiceIsTheLaterLine) {
  const auto log = ReadLog(kHeader +
                               "2026-12-25T11:05:50Z,14.100,YV5B,off,no,0,,,,,,\n"  // before the window
                               "2026-12-25T11:06:00Z,14.100,4U1UN,on,no,0,,,,,,\n"  // its first slot
                               "2026-12-25T14:05:50Z,14.100,YV5B,off,no,0,,,,,,\n"  // ends the last cycle
                               "2026-12-25T11:06:00Z,14.100,4U1UN,on,yes,1,3.5,,,,600,20\n",
                           3);
  EXPECT_EQ(log.windowEnd - log.windowStart, 3 * 3600);
  ASSERT_EQ(log.slots.size(), 2u);
  EXPECT_EQ(log.slots[0].beacon, 1);
  EXPECT_EQ(log.slots[0].state, SlotState::kHeard);
  EXPECT_EQ(log.slots[1].beacon, 18);
}

// Daily files read as one, named in any order: the window is the last
// hours of them all, a slot in two files the one read later, and a file
// that is no log adds nothing.
TEST(ChartLog, SeveralLogsAreReadAsOne) {
  const std::string day1 = kHeader + "2026-12-25T23:59:50Z,14.100,ZS6DN,on,no,0,,,,,,\n" +
                           "2026-12-25T23:50:00Z,14.100,4U1UN,on,yes,2,3.0,,,,700,10\n";
  const std::string day2 = kHeader + "2026-12-26T00:00:00Z,14.100,4U1UN,on,yes,3,8.0,,,,700,12\n" + "not a slot\n" +
                           "2026-12-25T23:59:50Z,14.100,ZS6DN,on,yes,1,-2.0,,,,700,15\n";
  for (const bool laterFirst : {false, true}) {
    ListenLogReader reader(1);
    std::istringstream first(laterFirst ? day2 : day1);
    std::istringstream second(laterFirst ? day1 : day2);
    std::istringstream notALog("<html>\n");
    const auto readFirst = reader.Read(first);
    EXPECT_TRUE(std::holds_alternative<NotALog>(reader.Read(notALog)));
    const auto readSecond = reader.Read(second);
    ASSERT_TRUE(std::holds_alternative<SkippedLines>(readFirst));
    ASSERT_TRUE(std::holds_alternative<SkippedLines>(readSecond));
    EXPECT_EQ(std::get<SkippedLines>(laterFirst ? readFirst : readSecond).count, 1);
    EXPECT_EQ(std::get<SkippedLines>(laterFirst ? readFirst : readSecond).first, 3);
    const ListenLog log = std::move(reader).Finish();
    // The window: the hour up to the end of the cycle of 00:00:00.
    EXPECT_EQ(log.windowEnd - log.windowStart, 3600);
    ASSERT_EQ(log.slots.size(), 3u) << "named " << (laterFirst ? "later day first" : "in order");
    EXPECT_EQ(log.slots[0].utc % 86400, 23 * 3600 + 50 * 60);
    EXPECT_EQ(log.slots[1].utc % 86400, 86400 - 10);
    // ZS6DN's slot as the log read later has it.
    EXPECT_EQ(log.slots[1].state, laterFirst ? SlotState::kNotHeard : SlotState::kHeard);
    EXPECT_EQ(log.slots[2].utc % 86400, 0);
  }
}

}  // namespace
}  // namespace velmaris
