/*
 * Pins the exact text a slot's report turns into, both the line to read and the CSV log row, and
 * the UTC reading and writing beneath it. Each table row pairs a hand-built report with its two
 * expected strings, byte for byte, so a change of spacing, rounding or line ending fails here.
 * Instants are nanoseconds since the epoch throughout, parsed from text and written back.
 */
#include "listen/slot_report.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/utc_text.hpp"

namespace velmaris {
namespace {

// The dash count is not worked out from `snr`: the caller keeps the two in step, leaving `{}` for
// a dash not heard.
SlotHearing Heard(int dashes, std::array<std::optional<double>, kDashCount> snr, double pitch, double delay) {
  SlotHearing hearing;
  hearing.heard = true;
  hearing.dashes = dashes;
  hearing.dashSnrDb = snr;
  hearing.pitchHz = pitch;
  hearing.delayMs = delay;
  return hearing;
}

TEST(SlotReport, EachStateHasItsLineAndItsLogRow) {
  const std::int64_t start = *ParseUtcInstant("2026-12-25T14:03:10Z");
  const struct {
    const char* name;
    SlotReport report;
    // Each SNR is signed and a missing one shows as "-". Rounding must not leave a negative zero:
    // -0.04 dB reads +0.0.
    const char* line;
    // Every state keeps the header's 13 fields, hence twelve separating commas. An unmeasured slot
    // leaves `heard` and `dashes` empty, while one measured without a beacon says no and 0.
    const char* row;
  } cases[] = {
      {"heard, all four dashes",
       {start, 1, "4U1UN", true, true, Heard(4, {12.34, 2.45, -7.4, -17.04}, 701.6, 38.4), {}},
       "14:03:10 14.100 4U1UN    heard 4 dashes, SNR +12.3 +2.5 -7.4 -17.0 dB, pitch 702 Hz, delay 38 ms\n",
       "2026-12-25T14:03:10Z,14.100,4U1UN,on,yes,4,12.3,2.5,-7.4,-17.0,702,38,\r\n"},
      {"heard, one dash, a beacon listed off the air",
       {start, 5, "YV5B", false, true, Heard(1, {-0.04, {}, {}, {}}, 450.0, -3.0), PathVerdict::kShort},
       "14:03:10 28.200 YV5B     heard 1 dash, SNR +0.0 - - - dB, pitch 450 Hz, delay -3 ms, listed off the air\n",
       "2026-12-25T14:03:10Z,28.200,YV5B,off,yes,1,0.0,,,,450,-3,short\r\n"},
      {"heard by the long path",
       {start, 1, "W6WX", true, true, Heard(2, {3.0, -7.0, {}, {}}, 700.0, 155.0), PathVerdict::kLong},
       "14:03:10 14.100 W6WX     heard 2 dashes, SNR +3.0 -7.0 - - dB, pitch 700 Hz, delay 155 ms\n",
       "2026-12-25T14:03:10Z,14.100,W6WX,on,yes,2,3.0,-7.0,,,700,155,long\r\n"},
      {"near the antipode, undecided",
       {start, 1, "ZL6B", true, true, Heard(1, {1.0, {}, {}, {}}, 700.0, 70.0), PathVerdict::kUndecided},
       "14:03:10 14.100 ZL6B     heard 1 dash, SNR +1.0 - - - dB, pitch 700 Hz, delay 70 ms\n",
       "2026-12-25T14:03:10Z,14.100,ZL6B,on,yes,1,1.0,,,,700,70,undecided\r\n"},
      {"not heard",
       {start, 2, "VE8AT", true, true, {}, {}},
       "14:03:10 18.110 VE8AT    not heard\n",
       "2026-12-25T14:03:10Z,18.110,VE8AT,on,no,0,,,,,,,\r\n"},
      {"not measured",
       {start, 3, "CS3B", true, false, {}, {}},
       "14:03:10 21.150 CS3B     not measured\n",
       "2026-12-25T14:03:10Z,21.150,CS3B,on,,,,,,,,,\r\n"},
      {"a call sign with a comma, quoted in the log",
       {start, 4, "A,\"B", true, true, {}, {}},
       "14:03:10 24.930 A,\"B     not heard\n",
       "2026-12-25T14:03:10Z,24.930,\"A,\"\"B\",on,no,0,,,,,,,\r\n"},
      {"no call sign",
       {start, 1, "", true, true, {}, {}},
       "14:03:10 14.100 -        not heard\n",
       "2026-12-25T14:03:10Z,14.100,,on,no,0,,,,,,,\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReportLine(c.report), c.line);
    EXPECT_EQ(LogRow(c.report), c.row);
  }
}

TEST(SlotReport, TheLogHeaderNamesTheColumnsInOrder) {
  // Rows carry no names, so this order alone gives their values meaning.
  EXPECT_EQ(LogHeader(),
            "utc,band,call,listed,heard,dashes,snr_100w,snr_10w,snr_1w,snr_100mw,pitch_hz,delay_ms,path\r\n");
}

TEST(UtcText, InstantsAreReadWithOrWithoutAFraction) {
  const struct {
    const char* text;
    // Empty where the text must be refused. Nine fraction digits are the most taken, and the count
    // must fit 64 bits: that ends 9223372036 s after the epoch, in 2262, so the year 2636 is
    // refused.
    std::optional<std::int64_t> nanos;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-25T14:03:00Z", 1798207380LL * 1'000'000'000},
      {"2026-12-25T14:02:59.530Z", 1798207379LL * 1'000'000'000 + 530'000'000},
      {"2026-12-25T14:02:59.000000001Z", 1798207379LL * 1'000'000'000 + 1},
      {"2028-02-29T00:00:00Z", 1835395200LL * 1'000'000'000},
      {"2027-02-29T00:00:00Z", std::nullopt},
      {"2026-12-25T14:02:59.0000000001Z", std::nullopt},
      {"2026-12-25T14:02:59.Z", std::nullopt},
      {"2026-12-25T24:00:00Z", std::nullopt},
      {"2026-12-25T14:60:00Z", std::nullopt},
      {"2026-12-25T14:03:60Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-12-25T14:03:00", std::nullopt},
      {"2026-12-25 14:03:00Z", std::nullopt},
      {"2026-12-25T14:03:00+01:00", std::nullopt},
      {"2026-12-25T14:03:00Zx", std::nullopt},
      {"2262-04-11T23:47:15Z", 9223372035LL * 1'000'000'000},
      {"2636-12-25T14:03:00Z", std::nullopt},
      {"0001-01-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseUtcInstant(c.text), c.nanos);
    // Only whole seconds can make the round trip, as the written text has no fraction.
    if (c.nanos && *c.nanos % 1'000'000'000 == 0) {
      EXPECT_EQ(UtcInstantText(*c.nanos), c.text);
    }
  }
}

TEST(UtcText, BeforeTheEpochTheSecondIsCutDown) {
  // One nanosecond before the epoch lies in second -1. Plain integer division would round towards
  // zero and give 1970-01-01T00:00:00Z.
  EXPECT_EQ(UtcInstantText(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(UtcTimeOfDayText(-1), "23:59:59");
}

}  // namespace
}  // namespace velmaris
