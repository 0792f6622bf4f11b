// Setting the clock from the keys to the instant handed to the system
// clock, on dated clocks in real time zones: around midnight, at both
// daylight-saving changes, and in both passes of a repeated hour.

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/monitor_fixture.hpp"
#include "platform/key_texts.hpp"
#include "platform/services.hpp"
#include "screen_base/program_context.hpp"
#include "screens/set_clock_dialog.hpp"
#include "support/simulated_machine.hpp"
#include "time_zone.hpp"

namespace velmaris {
namespace {

using testing::MonitorRun;
using testing::TextAt;

constexpr std::int64_t kNanos = 1'000'000'000;
constexpr double kEnterAt = 2.0;  // when the dialog's entry is ended

std::int64_t DaysSince1970(int year, int month, int day) {
  year -= month <= 2;
  const int era = year / 400;  // years after 1970 only
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097LL + dayOfEra - 719468;
}

// "2026-11-01 01:40:00.25 -04:00" (hundredths optional): a local date and
// time with the UTC offset it is meant in.
struct DatedTime {
  std::int64_t nanos;  // the instant, since 1970
  long offset;         // seconds east of UTC, as written
};

DatedTime Parse(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offsetHours = 0, offsetMinutes = 0;
  int hundredths = 0;
  char dash1 = 0, dash2 = 0, colon1 = 0, colon2 = 0, sign = 0, colon3 = 0;
  const std::string copy(text);
  // A stream, unlike sscanf, fails on a number too large for its field.
  std::istringstream in(copy);
  in >> year >> dash1 >> month >> dash2 >> day >> hour >> colon1 >> minute >> colon2 >> second;
  if (in && !in.eof() && in.peek() == '.') in.ignore() >> hundredths;
  in >> sign >> offsetHours >> colon3 >> offsetMinutes;
  const bool parsed = in && dash1 == '-' && dash2 == '-' && colon1 == ':' && colon2 == ':' && colon3 == ':';
  if (!parsed || (sign != '+' && sign != '-')) throw std::invalid_argument("not a dated time: " + copy);
  const long offset = (sign == '-' ? -1 : 1) * (offsetHours * 3600L + offsetMinutes * 60L);
  const std::int64_t local = DaysSince1970(year, month, day) * 86400 + hour * 3600LL + minute * 60LL + second;
  return {(local - offset) * kNanos + hundredths * 10'000'000LL, offset};
}

// The UTC offset in seconds that the process's zone has at `nanos`.
long OffsetInForceAt(std::int64_t nanos) {
  const time_t seconds = static_cast<time_t>(nanos / kNanos);
  tm local{};
  localtime_r(&seconds, &local);
  return local.tm_gmtoff;
}

// Local hundredths since midnight at `nanos`, in the process's zone.
std::int32_t LocalHundredthsAt(std::int64_t nanos) {
  const time_t seconds = static_cast<time_t>(nanos / kNanos);
  tm local{};
  localtime_r(&seconds, &local);
  return (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 +
         static_cast<std::int32_t>(nanos % kNanos / 10'000'000);
}

// Runs each test with TZ as the test sets it, and puts the old one back.
class ClockSetting : public ::testing::Test {
 protected:
  static void UseZone(const char* zone) { testing::TimeZoneScope::Use(zone); }

 private:
  testing::TimeZoneScope zone_;
};

// When a monitor pass takes a key pressed as the monitor starts: the
// program reads and sets the clock at that virtual moment.
double MomentTheMonitorTakesTheFirstKey() {
  MonitorRun run;
  run.sim.StartAt("12:00:00").Press("+").StopAt(1.0);
  run.Run();
  return run.sim.ClockSettings().at(0).atSeconds;
}

bool IsNudge(std::string_view operation) { return operation == "+" || operation == "-"; }

// Starts the dated clock so that the program reads it at `momentNanos`,
// then gives the monitor the key "+" or "-", or types `operation` into
// the set-clock dialog.
void Operate(SimulatedMachine& sim, std::string_view operation, std::int64_t momentNanos, bool mayStepClock,
             double monitorTakesKeyAt) {
  Services io(sim);
  ProgramContext program(io);
  if (IsNudge(operation)) {
    sim.StartAtInstant(momentNanos - std::llround(monitorTakesKeyAt * 1e6) * 1000, mayStepClock)
        .Press(std::string(operation))
        .StopAt(monitorTakesKeyAt + 0.1);
    const BeaconTable table = testing::SampleTable();
    RunScenario(sim, [&] { RunBeaconMonitor(program, table); });
    return;
  }
  sim.StartAtInstant(momentNanos - static_cast<std::int64_t>(kEnterAt * kNanos), mayStepClock).PressAt(1.0, "y");
  for (char c : operation) sim.PressAt(1.5, std::string(1, c));
  sim.PressAt(kEnterAt, keys::kEnter);
  RunScenario(sim, [&] { RunSetClockDialog(program); });
}

// One key or one entry, in real zones. `moment` is when the program reads
// the clock, `expected` the instant it must hand to the system clock,
// both written as local time with the offset in force then.
TEST_F(ClockSetting, EveryKeyAndEntrySetsTheInstantNearestToNowThatShowsTheTime) {
  const struct {
    const char* zone;
    const char* moment;
    const char* operation;
    const char* expected;
  } cases[] = {
      // Midnight
      {"UTC", "2026-06-15 23:59:59.60 +00:00", "+", "2026-06-16 00:00:01 +00:00"},
      {"UTC", "2026-06-15 23:59:59.60 +00:00", "-", "2026-06-16 00:00:00 +00:00"},
      {"UTC", "2026-06-15 23:59:59.40 +00:00", "+", "2026-06-15 23:59:59 +00:00"},
      {"UTC", "2026-06-16 00:00:00.70 +00:00", "-", "2026-06-16 00:00:00 +00:00"},
      {"UTC", "2026-06-15 23:59:58.00 +00:00", "00:00:05", "2026-06-16 00:00:05 +00:00"},
      {"UTC", "2026-06-16 00:00:03.00 +00:00", "23:59:50", "2026-06-15 23:59:50 +00:00"},
      {"UTC", "2026-06-15 10:00:00.00 +00:00", "12:30:00", "2026-06-15 12:30:00 +00:00"},
      {"America/New_York", "2026-01-10 23:59:59.60 -05:00", "+", "2026-01-11 00:00:01 -05:00"},
      {"America/New_York", "2026-01-10 23:59:59.60 -05:00", "-", "2026-01-11 00:00:00 -05:00"},
      {"America/New_York", "2026-01-10 23:59:58.00 -05:00", "00:00:05", "2026-01-11 00:00:05 -05:00"},
      {"Europe/Berlin", "2026-07-01 23:59:59.60 +02:00", "+", "2026-07-02 00:00:01 +02:00"},
      {"Europe/Berlin", "2026-07-01 23:59:59.60 +02:00", "-", "2026-07-02 00:00:00 +02:00"},
      {"Europe/Berlin", "2026-07-01 23:59:58.00 +02:00", "00:00:05", "2026-07-02 00:00:05 +02:00"},
      {"Europe/Berlin", "2026-07-02 00:00:03.00 +02:00", "23:59:50", "2026-07-01 23:59:50 +02:00"},
      {"Asia/Kathmandu", "2026-05-01 23:59:59.60 +05:45", "+", "2026-05-02 00:00:01 +05:45"},
      {"Asia/Kathmandu", "2026-05-01 23:59:59.60 +05:45", "-", "2026-05-02 00:00:00 +05:45"},
      {"Asia/Kathmandu", "2026-05-02 00:00:00.30 +05:45", "-", "2026-05-02 00:00:00 +05:45"},
      {"Asia/Kathmandu", "2026-05-01 23:59:58.00 +05:45", "00:00:05", "2026-05-02 00:00:05 +05:45"},
      {"Asia/Kathmandu", "2026-05-02 00:00:03.00 +05:45", "23:59:59", "2026-05-01 23:59:59 +05:45"},
      {"Australia/Lord_Howe", "2026-01-15 23:59:59.60 +11:00", "+", "2026-01-16 00:00:01 +11:00"},
      {"Australia/Lord_Howe", "2026-01-15 23:59:59.60 +11:00", "-", "2026-01-16 00:00:00 +11:00"},
      {"Australia/Lord_Howe", "2026-01-15 23:59:58.00 +11:00", "00:00:05", "2026-01-16 00:00:05 +11:00"},
      // The clock springs forward: the skipped time is never read, and a
      // skipped time typed lands as far after the skip as it lay in it.
      {"America/New_York", "2026-03-08 01:59:59.60 -05:00", "+", "2026-03-08 03:00:01 -04:00"},
      {"America/New_York", "2026-03-08 01:59:59.60 -05:00", "-", "2026-03-08 03:00:00 -04:00"},
      {"America/New_York", "2026-03-08 01:59:59.40 -05:00", "+", "2026-03-08 01:59:59 -05:00"},
      {"America/New_York", "2026-03-08 03:00:00.40 -04:00", "-", "2026-03-08 03:00:00 -04:00"},
      {"America/New_York", "2026-03-08 01:58:00.00 -05:00", "02:30:00", "2026-03-08 03:30:00 -04:00"},
      {"Europe/Berlin", "2026-03-29 01:59:59.60 +01:00", "+", "2026-03-29 03:00:01 +02:00"},
      {"Europe/Berlin", "2026-03-29 01:59:59.60 +01:00", "-", "2026-03-29 03:00:00 +02:00"},
      {"Europe/Berlin", "2026-03-29 03:00:00.40 +02:00", "-", "2026-03-29 03:00:00 +02:00"},
      {"Europe/Berlin", "2026-03-29 01:50:00.00 +01:00", "02:30:00", "2026-03-29 03:30:00 +02:00"},
      {"Europe/Berlin", "2026-03-29 03:10:00.00 +02:00", "02:30:00", "2026-03-29 03:30:00 +02:00"},
      {"Australia/Lord_Howe", "2026-10-04 01:59:59.60 +10:30", "+", "2026-10-04 02:30:01 +11:00"},
      {"Australia/Lord_Howe", "2026-10-04 01:59:59.60 +10:30", "-", "2026-10-04 02:30:00 +11:00"},
      {"Australia/Lord_Howe", "2026-10-04 02:30:00.40 +11:00", "-", "2026-10-04 02:30:00 +11:00"},
      {"Australia/Lord_Howe", "2026-10-04 01:50:00.00 +10:30", "02:15:00", "2026-10-04 02:45:00 +11:00"},
      // The clock falls back: the hour is shown twice, and each key and
      // entry keeps to the pass nearer to now.
      {"America/New_York", "2026-11-01 01:40:30.00 -04:00", "+", "2026-11-01 01:40:31 -04:00"},
      {"America/New_York", "2026-11-01 01:40:30.00 -04:00", "-", "2026-11-01 01:40:29 -04:00"},
      {"America/New_York", "2026-11-01 01:40:30.00 -05:00", "+", "2026-11-01 01:40:31 -05:00"},
      {"America/New_York", "2026-11-01 01:40:30.00 -05:00", "-", "2026-11-01 01:40:29 -05:00"},
      {"America/New_York", "2026-11-01 01:59:59.60 -04:00", "+", "2026-11-01 01:00:01 -05:00"},
      {"America/New_York", "2026-11-01 01:59:59.60 -04:00", "-", "2026-11-01 01:00:00 -05:00"},
      {"America/New_York", "2026-11-01 01:00:00.30 -05:00", "-", "2026-11-01 01:00:00 -05:00"},
      {"America/New_York", "2026-11-01 01:40:00.00 -04:00", "01:45:00", "2026-11-01 01:45:00 -04:00"},
      {"America/New_York", "2026-11-01 01:40:00.00 -05:00", "01:35:00", "2026-11-01 01:35:00 -05:00"},
      {"America/New_York", "2026-11-01 00:50:00.00 -04:00", "01:50:00", "2026-11-01 01:50:00 -04:00"},
      {"America/New_York", "2026-11-01 01:10:00.00 -05:00", "01:59:00", "2026-11-01 01:59:00 -04:00"},
      {"Europe/Berlin", "2026-10-25 02:59:59.60 +02:00", "+", "2026-10-25 02:00:01 +01:00"},
      {"Europe/Berlin", "2026-10-25 02:59:59.60 +02:00", "-", "2026-10-25 02:00:00 +01:00"},
      {"Europe/Berlin", "2026-10-25 02:30:30.00 +02:00", "+", "2026-10-25 02:30:31 +02:00"},
      {"Europe/Berlin", "2026-10-25 02:30:30.00 +01:00", "-", "2026-10-25 02:30:29 +01:00"},
      {"Europe/Berlin", "2026-10-25 02:30:00.00 +02:00", "02:45:00", "2026-10-25 02:45:00 +02:00"},
      {"Europe/Berlin", "2026-10-25 02:30:00.00 +01:00", "02:15:00", "2026-10-25 02:15:00 +01:00"},
      {"Europe/Berlin", "2026-10-25 01:55:00.00 +02:00", "02:05:00", "2026-10-25 02:05:00 +02:00"},
      {"Australia/Lord_Howe", "2026-04-05 01:59:59.60 +11:00", "+", "2026-04-05 01:30:01 +10:30"},
      {"Australia/Lord_Howe", "2026-04-05 01:59:59.60 +11:00", "-", "2026-04-05 01:30:00 +10:30"},
      {"Australia/Lord_Howe", "2026-04-05 01:45:30.00 +11:00", "-", "2026-04-05 01:45:29 +11:00"},
      {"Australia/Lord_Howe", "2026-04-05 01:45:30.00 +10:30", "+", "2026-04-05 01:45:31 +10:30"},
      {"Australia/Lord_Howe", "2026-04-05 01:40:00.00 +11:00", "01:50:00", "2026-04-05 01:50:00 +11:00"},
      {"Australia/Lord_Howe", "2026-04-05 01:40:00.00 +10:30", "01:35:00", "2026-04-05 01:35:00 +10:30"},
  };
  const double monitorTakesKeyAt = MomentTheMonitorTakesTheFirstKey();
  for (const auto& c : cases) {
    UseZone(c.zone);
    const DatedTime written = Parse(c.moment);
    const DatedTime wanted = Parse(c.expected);
    const std::int64_t moment = written.nanos;
    const std::int64_t expected = wanted.nanos;
    const std::string name = std::string(c.zone) + " " + c.moment + " \"" + c.operation + "\"";
    ASSERT_EQ(OffsetInForceAt(moment), written.offset) << name << ": zone data missing, or the case miswritten";
    ASSERT_EQ(OffsetInForceAt(expected), wanted.offset) << name << ": the case miswritten";
    const double setAt = IsNudge(c.operation) ? monitorTakesKeyAt : kEnterAt;

    for (const bool mayStepClock : {true, false}) {
      const std::string run = name + (mayStepClock ? "" : " without the right");
      SimulatedMachine sim;
      Operate(sim, c.operation, moment, mayStepClock, monitorTakesKeyAt);
      ASSERT_EQ(sim.SystemClockSettings().size(), 1u) << run;
      const SimulatedMachine::SystemClockSetting& setting = sim.SystemClockSettings()[0];
      ASSERT_EQ(setting.atSeconds, setAt) << run << ": the clock was not read at the moment meant";
      EXPECT_EQ(setting.unixNanos, expected)
          << run << ": handed " << static_cast<double>(setting.unixNanos - expected) / 1e9 << " s from " << c.expected;
      if (IsNudge(c.operation)) {
        EXPECT_LE(std::llabs(setting.unixNanos - moment), 3 * kNanos / 2) << run << ": a nudge moved the clock far";
      }
      // Without the right the system clock runs on untouched, and the
      // program's own clock runs from the instant it asked for.
      const std::int64_t sinceSetting = std::llround((sim.NowSeconds() - setAt) * 1e6) * 1000;
      EXPECT_EQ(sim.SystemClockNanos(), (mayStepClock ? expected : moment) + sinceSetting) << run;
      EXPECT_EQ(sim.TimeOfDayHundredths(), LocalHundredthsAt(expected + sinceSetting)) << run;
    }
  }
}

// Through the spring-forward change the header goes from 01:59:59 to
// 03:00:00, half a second before the change, and never shows the skipped
// hour.
TEST_F(ClockSetting, TheMonitorHeaderNeverShowsATimeTheClockSkips) {
  UseZone("Europe/Berlin");
  MonitorRun run;
  run.KeepEveryPicture();
  run.sim.StartAtInstant(Parse("2026-03-29 01:59:57.00 +01:00").nanos).StopAt(6.0);
  run.Run();
  std::vector<std::string> headers;
  for (const ScreenBuffer& shown : run.shown) {
    const std::string header = TextAt(shown, 2, 2, 8);
    if (header != "        " && (headers.empty() || headers.back() != header)) headers.push_back(header);
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"01:59:57", "01:59:58", "01:59:59", "03:00:00", "03:00:01", "03:00:02",
                                               "03:00:03"}));
}

}  // namespace
}  // namespace velmaris
